# Writes OUT, the application's version and build: VERSION, and the commit of the checkout at
# SOURCE (VERSION again outside one). The file is rewritten only when its words change, so a new
# commit recompiles this one file and nothing else.
execute_process(COMMAND git -C "${SOURCE}" rev-parse --short=12 HEAD
                OUTPUT_VARIABLE commit RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(failed OR NOT commit MATCHES "^[0-9a-f]+$")
  set(commit "${VERSION}")
endif()
file(CONFIGURE OUTPUT "${OUT}" CONTENT "#include \"app/version/Version.h\"

shell::BuiltVersion shell::builtVersion() { return {\"${VERSION}\", \"${commit}\"}; }
" @ONLY)

# Helpers shared by every layer's CMakeLists.

set(VOVA_WARNINGS -Wall -Wextra)
if(VOVA_WERROR)
  list(APPEND VOVA_WARNINGS -Werror)
endif()
# GCC 12 reports false -Wrestrict, -Wstringop-overread and -Wstringop-overflow warnings inside
# libstdc++'s string and algorithm code at -O2 and above.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VOVA_WARNINGS -Wno-restrict -Wno-stringop-overread -Wno-stringop-overflow)
endif()

# Shared layers keep the many sanitised test programs small and quick to link.
if(VOVA_SHARED_LAYERS)
  set(VOVA_LAYER_KIND SHARED)
else()
  set(VOVA_LAYER_KIND STATIC)
endif()

# A layer library built from every .cc below its folder, tests/ excluded.
function(vova_layer name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cc)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  if(srcs)
    add_library(${name} ${VOVA_LAYER_KIND} ${srcs})
    target_compile_options(${name} PRIVATE ${VOVA_WARNINGS})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  vova_precompile(${name} ${name})
  vova_unity(${name})
  set(VOVA_LAYER_SCOPE ${scope} PARENT_SCOPE)
endfunction()

# The main shared by every layer's test program (see test_main.cc).
function(vova_test_main)
  if(TARGET vova_test_main)
    return()
  endif()
  add_library(vova_test_main STATIC ${PROJECT_SOURCE_DIR}/cmake/test_main.cc)
  target_compile_options(vova_test_main PRIVATE ${VOVA_WARNINGS})
  target_link_libraries(vova_test_main PUBLIC GTest::gtest)
endfunction()

# One test program per layer, <layer>_tests, from every tests/*_test.cc and tests/*_support.cc;
# sanitised links and GoogleTest's code compiled into each program dominated the build when every
# file was its own program. ctest keeps one entry per file, <layer>_<file stem>, which runs only the
# tests defined in that file, so `ctest -R` picks a file or a group and a failure names its file.
function(vova_tests layer)
  if(NOT VOVA_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_support.cc)
  if(NOT tests)
    return()
  endif()
  vova_test_main()
  set(exe ${layer}_tests)
  add_executable(${exe} ${tests} ${helpers})
  # Test bodies are mostly expanded check macros: at -O0 they compile in 60 to 90% of their -O1 time
  # in the sanitised build (the heaviest gain most), and the run time stays in the layers' code.
  target_compile_options(${exe} PRIVATE ${VOVA_WARNINGS} $<$<CONFIG:Debug>:-O0>)
  target_link_libraries(${exe} PRIVATE ${layer} vova_test_main GTest::gtest GTest::gmock)
  # Every ctest entry starts the program anew, and a position-independent one first has the loader
  # patch its million sanitiser records: linked at a fixed address, each start takes a sixth less CPU.
  target_link_options(${exe} PRIVATE -no-pie)
  vova_precompile(${exe} ${layer})
  # Test files are mostly the layer's headers and GoogleTest's, parsed once per batch: batches twice
  # as large compiled the engine's tests in a sixth less CPU time.
  math(EXPR test_batch "${VOVA_UNITY_BATCH} * 2")
  set_target_properties(${exe} PROPERTIES VOVA_UNITY_BATCH ${test_batch})
  vova_unity(${exe})
  # Tests find the tree through a link beside them, so the compile commands hold no absolute path
  # and the compiler cache hits from a clone in any folder.
  file(CREATE_LINK ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/vova-source SYMBOLIC)
  target_compile_definitions(${exe} PRIVATE VOVA_SOURCE_DIR="vova-source"
                                            VOVA_DATA_DIR="vova-source/../shared/data")
  set(names)
  foreach(t ${tests})
    get_filename_component(name ${t} NAME)
    get_filename_component(stem ${t} NAME_WE)
    add_test(NAME ${layer}_${stem} COMMAND ${exe} --vova_file=${name}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    list(APPEND names ${name})
  endforeach()
  # Fails when a test is defined where no entry above looks (a helper file, a header).
  list(JOIN names , names)
  add_test(NAME ${layer}_tests_all_run COMMAND ${exe} --vova_all_in=${names})
  cmake_language(EVAL CODE "cmake_language(DEFER CALL vova_test_costs)")
endfunction()

# The entries of this folder named in cmake/test_costs.txt get their cost from it, so ctest starts
# the longest first even in a fresh clone, which has no timings of its own (scripts/test-costs).
# Called at the end of each folder that adds entries, once they are all there.
function(vova_test_costs)
  set(table ${PROJECT_SOURCE_DIR}/cmake/test_costs.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  get_property(here DIRECTORY PROPERTY TESTS)
  file(STRINGS ${table} lines REGEX "^[^# ]+ [0-9]+$")
  foreach(line ${lines})
    string(REPLACE " " ";" entry "${line}")
    list(GET entry 0 name)
    if(name IN_LIST here)
      list(GET entry 1 cost)
      set_tests_properties(${name} PROPERTIES COST ${cost})
    endif()
  endforeach()
endfunction()

# In the sanitised check build (Debug) the target compiles at -O0, in about half its -O1 time; its
# files matching `hot`, whose code the tests run hardest, keep -O1.
function(vova_quick_build target hot)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  get_target_property(srcs ${target} SOURCES)
  list(FILTER srcs INCLUDE REGEX "${hot}")
  if(VOVA_UNITY)
    set_source_files_properties(${srcs} PROPERTIES VOVA_KEEP_O1 ON)
  else()
    set_source_files_properties(${srcs} PROPERTIES COMPILE_OPTIONS $<$<CONFIG:Debug>:-O1>)
  endif()
endfunction()

# Precompiled headers: the engine's document header and GoogleTest are most of every file's compile
# time, and clang reuses the templates the header instantiates. A file's own includes still name
# what it needs; the plain build without them is checked with -DVOVA_PCH=OFF.
option(VOVA_PCH "Precompile the headers most files of a target include" ON)
set(VOVA_PCH_STD <algorithm> <cstdint> <functional> <map> <memory> <optional> <string> <string_view>
                 <unordered_map> <utility> <variant> <vector>)
set(VOVA_PCH_engine ${VOVA_PCH_STD} "${PROJECT_SOURCE_DIR}/engine/doc/yerl_doc.h")
set(VOVA_PCH_core ${VOVA_PCH_engine} <filesystem> "${PROJECT_SOURCE_DIR}/core/doc/doc_access.h"
                  "${PROJECT_SOURCE_DIR}/core/json/reader.h")
set(VOVA_PCH_sound ${VOVA_PCH_STD})
set(VOVA_PCH_service ${VOVA_PCH_core})
set(VOVA_PCH_app ${VOVA_PCH_core} <QObject> <QString> <QImage> <QPainter> <QWidget>)
set(VOVA_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h>)

function(vova_precompile target layer)
  if(NOT VOVA_PCH OR NOT TARGET ${target} OR NOT DEFINED VOVA_PCH_${layer})
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  set(headers ${VOVA_PCH_${layer}})
  if(target MATCHES "_tests$")
    list(APPEND headers ${VOVA_PCH_TESTS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Unity builds: each target compiles its sources in batches of VOVA_UNITY_BATCH files, so the
# headers, inline functions and templates they share are parsed, instrumented and emitted once per
# batch instead of once per file. CMake's own UNITY_BUILD writes absolute paths
# into its batch files, which would keep the compiler cache from hitting in a clone elsewhere; these
# batches include their files relative to the tree. A file with its own compile settings, or with
# the source property SKIP_UNITY_BUILD_INCLUSION, is compiled alone. File-local names must not
# meet in a batch: test files keep their helpers in a namespace named after the file, not in an
# anonymous one (anonymous namespaces of one batch are one namespace), and a layer's files give
# their file-local helpers names of their own. Batches run across folders in the files' order:
# most folders hold a few files each, and a batch of a few parses the shared headers and emits the
# shared templates as often as a full one (the engine in 20 batches took 894 CPU-s, in 4 680).
option(VOVA_UNITY "Compile each target's sources in batches of its files" OFF)
set(VOVA_UNITY_BATCH 8 CACHE STRING "Most files in one unity batch")

function(vova_unity target)
  if(VOVA_UNITY)
    # Runs once the folder's CMakeLists is read, so properties set after the target count.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL vova_unity_batches ${target})")
  endif()
endfunction()

function(vova_unity_batches target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(batch_size ${target} VOVA_UNITY_BATCH)
  if(NOT batch_size)
    set(batch_size ${VOVA_UNITY_BATCH})
  endif()
  get_target_property(src_dir ${target} SOURCE_DIR)
  set(alone_properties COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
                       SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED)
  set(dirs)
  foreach(src ${srcs})
    if(NOT src MATCHES "\\.(cc|cpp)$")
      continue()
    endif()
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${src_dir})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    if(rel MATCHES "^\\.\\./")
      continue()
    endif()
    set(alone OFF)
    foreach(p ${alone_properties})
      get_source_file_property(v ${abs} ${p})
      if(v)
        set(alone ON)
      endif()
    endforeach()
    if(alone)
      continue()
    endif()
    set(key all)
    get_source_file_property(keep ${abs} VOVA_KEEP_O1)
    if(keep)
      string(APPEND key _o1)
    endif()
    if(NOT key IN_LIST dirs)
      list(APPEND dirs ${key})
    endif()
    list(APPEND files_${key} ${rel})
  endforeach()
  set(index 0)
  foreach(key ${dirs})
    list(LENGTH files_${key} count)
    # Files spread evenly over the batches, so no small batch is left over.
    math(EXPR batches "(${count} + ${batch_size} - 1) / ${batch_size}")
    math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
    set(start 0)
    while(start LESS count)
      math(EXPR left "${count} - ${start}")
      if(left GREATER size)
        set(left ${size})
      endif()
      list(SUBLIST files_${key} ${start} ${left} batch)
      math(EXPR start "${start} + ${left}")
      if(left LESS 2)
        if(key MATCHES "_o1$")
          set_source_files_properties(${PROJECT_SOURCE_DIR}/${batch} PROPERTIES COMPILE_OPTIONS $<$<CONFIG:Debug>:-O1>)
        endif()
        continue()
      endif()
      set(content "/* generated by vova_unity */\n")
      foreach(b ${batch})
        string(APPEND content "#include \"${b}\"\n")
      endforeach()
      set(out ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${index}.cc)
      file(CONFIGURE OUTPUT ${out} CONTENT "${content}")
      list(TRANSFORM batch PREPEND ${PROJECT_SOURCE_DIR}/)
      set_source_files_properties(${batch} PROPERTIES HEADER_FILE_ONLY ON)
      target_sources(${target} PRIVATE ${out})
      if(key MATCHES "_o1$")
        set_source_files_properties(${out} PROPERTIES COMPILE_OPTIONS $<$<CONFIG:Debug>:-O1>)
      endif()
      math(EXPR index "${index} + 1")
    endwhile()
  endforeach()
endfunction()

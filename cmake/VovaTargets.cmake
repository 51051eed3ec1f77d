# Helpers shared by every layer's CMakeLists.

set(VOVA_WARNINGS -Wall -Wextra)
if(VOVA_WERROR)
  list(APPEND VOVA_WARNINGS -Werror)
endif()
# GCC 12 reports false -Wrestrict and -Wstringop-overread warnings inside libstdc++'s string and
# algorithm code at -O2 and above.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VOVA_WARNINGS -Wno-restrict -Wno-stringop-overread)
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
  set(VOVA_LAYER_SCOPE ${scope} PARENT_SCOPE)
endfunction()

# One test executable (and one ctest entry) per tests/*_test.cc file.
function(vova_tests layer)
  if(NOT VOVA_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_support.cc)
  foreach(t ${tests})
    get_filename_component(stem ${t} NAME_WE)
    set(exe ${layer}_${stem})
    add_executable(${exe} ${t} ${helpers})
    target_compile_options(${exe} PRIVATE ${VOVA_WARNINGS})
    target_link_libraries(${exe} PRIVATE ${layer} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE VOVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                              VOVA_DATA_DIR="${PROJECT_SOURCE_DIR}/../shared/data")
    add_test(NAME ${exe} COMMAND ${exe} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endforeach()
endfunction()

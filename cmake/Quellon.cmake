# Build helpers shared by every deliverable.

set_property(GLOBAL PROPERTY QUELLON_SERVERS "")

# The file version stamped into every deliverable: four parts, each 0 to 65535.
set(QUELLON_FILE_VERSION "1.0.0.0" CACHE STRING "File version of every deliverable (a.b.c.d)")

# Stamps the fixed file information block (the file version) into a
# deliverable. Every function below that declares a deliverable calls it.
function(quellon_file_version target)
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$" ok "${QUELLON_FILE_VERSION}")
  if(NOT ok)
    message(FATAL_ERROR "QUELLON_FILE_VERSION must be a.b.c.d, not '${QUELLON_FILE_VERSION}'")
  endif()
  foreach(i 1 2 3 4)
    if(CMAKE_MATCH_${i} GREATER 65535)
      message(FATAL_ERROR "QUELLON_FILE_VERSION: each part is at most 65535")
    endif()
    set(p${i} ${CMAKE_MATCH_${i}})
  endforeach()
  math(EXPR QUELLON_FV_MS "(${p1} << 16) | ${p2}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR QUELLON_FV_LS "(${p3} << 16) | ${p4}" OUTPUT_FORMAT HEXADECIMAL)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "EXECUTABLE")
    set(QUELLON_FV_TYPE 1)
    set(stamp ${CMAKE_BINARY_DIR}/file_version/program.c)
  else()
    set(QUELLON_FV_TYPE 2)
    set(stamp ${CMAKE_BINARY_DIR}/file_version/library.c)
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/file_version.c.in ${stamp} @ONLY)
  target_sources(${target} PRIVATE ${stamp})
endfunction()

# An in-process automation server: a MODULE library that exports only its
# Dll* entry points and is registered into the build's registry.
function(quellon_inproc_server name)
  quellon_library(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QUELLON_SERVERS ${name})
endfunction()

# A local automation server: a program that takes /regserver and -Embedding.
function(quellon_local_server name)
  quellon_program(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QUELLON_SERVERS ${name})
endfunction()

# A library deliverable that is no automation server (loaded by name by its
# host, e.g. installer custom actions): exports what it marks visible.
function(quellon_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE quellon_platform ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "lib")
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  quellon_file_version(${name})
  set_property(GLOBAL APPEND PROPERTY QUELLON_DELIVERABLES ${name})
endfunction()

# A program deliverable that is no automation server.
function(quellon_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE quellon_platform ${ARG_LIBS})
  quellon_file_version(${name})
  set_property(GLOBAL APPEND PROPERTY QUELLON_DELIVERABLES ${name})
endfunction()

# The compile flags of a test program's own sources.
function(quellon_test_flags name)
  target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main)
  # A test's own sources are mostly test-framework templates: -Og compiles them in
  # some 15% less time than -O1, itself little more than half the time of -O2,
  # while the code under test keeps its libraries' optimisation.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-Og>)
endfunction()

# The test framework's header is most of what the compiler reads in a test's
# source: it is compiled once, with the flags of every test program, into a
# precompiled header that they all reuse. (With ccache, the launcher's
# sloppiness lets it cache what is compiled with it.)
if(QUELLON_TESTS)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test_pch/main.cpp
       CONTENT "int main() { return 0; }\n")
  add_executable(quellon_test_pch EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/test_pch/main.cpp)
  quellon_test_flags(quellon_test_pch)
  target_precompile_headers(quellon_test_pch PRIVATE <gtest/gtest.h>)
  set_target_properties(quellon_test_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_pch)
endif()

if(QUELLON_SANITIZE)
  set(QUELLON_SANITIZER_REPORTS ${CMAKE_BINARY_DIR}/sanitizer-reports)
  file(MAKE_DIRECTORY ${QUELLON_SANITIZER_REPORTS})
endif()

# A unit-test program of one subsystem, run by ctest.
function(quellon_test name)
  if(NOT QUELLON_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  quellon_test_flags(${name})
  # A test program's sources share most of what they include and instantiate:
  # compiled as one unit they cost a fraction of the time they cost apart.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
  # Included into one unit, a test source counts as a header to GCC, which then
  # warns of every fixture in an anonymous namespace.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  # Qt compiles its programs position-independent (-fPIC), which the shared
  # precompiled header does not fit.
  if(NOT ARG_LIBS MATCHES "Qt6::")
    target_precompile_headers(${name} REUSE_FROM quellon_test_pch)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(environment "QUELLON_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(QUELLON_SANITIZE)
    # The test and every process it starts (the local servers, which nobody
    # waits for or reads) write what the sanitizer finds into a file each,
    # sanitizer-reports/<test>.<pid>, which `./quellon test --sanitize` looks
    # for after the run; a report also ends its process with a failure.
    set(log ${QUELLON_SANITIZER_REPORTS}/${name})
    if(QUELLON_SANITIZE STREQUAL "address")
      list(APPEND environment "ASAN_OPTIONS=log_path=${log}:halt_on_error=1"
                              "UBSAN_OPTIONS=log_path=${log}:halt_on_error=1:print_stacktrace=1")
    else()
      list(APPEND environment "TSAN_OPTIONS=log_path=${log}:halt_on_error=1:second_deadlock_stack=1")
    endif()
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
endfunction()

# Doubles and fixtures that several test and benchmark programs share: compiled
# once, their objects linked into each program that lists them in its LIBS.
function(quellon_test_objects name)
  if(NOT QUELLON_TESTS AND NOT QUELLON_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# Registers every deliverable into the build's own registry after each build;
# every other deliverable (and tool in QUELLON_DELIVERABLES) is built first, so
# that a build that registers is one that can be run.
function(quellon_register_all)
  get_property(servers GLOBAL PROPERTY QUELLON_SERVERS)
  get_property(others GLOBAL PROPERTY QUELLON_DELIVERABLES)
  set(files "")
  foreach(s ${servers})
    list(APPEND files $<TARGET_FILE:${s}>)
  endforeach()
  add_custom_target(register ALL
    COMMAND ${CMAKE_COMMAND} -E env QUELLON_REGISTRY=${QUELLON_BUILD_REGISTRY}
            $<TARGET_FILE:qapreg> ${files}
    DEPENDS qapreg ${servers} ${others}
    COMMENT "Registering deliverables into ${QUELLON_BUILD_REGISTRY}"
    VERBATIM)
endfunction()

# A benchmark program (Google Benchmark), built when QUELLON_BENCH is on; it
# lands in build/bench, where `./quellon bench` runs every program.
function(quellon_bench name)
  if(NOT QUELLON_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

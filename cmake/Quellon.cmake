# Build helpers shared by every deliverable.

set_property(GLOBAL PROPERTY QUELLON_SERVERS "")

# An in-process automation server: a MODULE library that exports only its
# Dll* entry points and is registered into the build's registry.
function(quellon_inproc_server name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE quellon_platform ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "lib")
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  set_property(GLOBAL APPEND PROPERTY QUELLON_SERVERS ${name})
endfunction()

# A local automation server: a program that takes /regserver and -Embedding.
function(quellon_local_server name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE quellon_platform ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY QUELLON_SERVERS ${name})
endfunction()

# A unit-test program of one subsystem, run by ctest.
function(quellon_test name)
  if(NOT QUELLON_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QUELLON_BUILD_DIR=${CMAKE_BINARY_DIR}" TIMEOUT 300)
endfunction()

# Registers every deliverable into the build's own registry after each build.
function(quellon_register_all)
  get_property(servers GLOBAL PROPERTY QUELLON_SERVERS)
  set(files "")
  foreach(s ${servers})
    list(APPEND files $<TARGET_FILE:${s}>)
  endforeach()
  add_custom_target(register ALL
    COMMAND ${CMAKE_COMMAND} -E env QUELLON_REGISTRY=${QUELLON_BUILD_REGISTRY}
            $<TARGET_FILE:qapreg> ${files}
    DEPENDS qapreg ${servers}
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

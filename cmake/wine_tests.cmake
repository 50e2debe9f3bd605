# The cross build's gtest_discover_tests (included by the top-level
# CMakeLists.txt when cross-compiling): under Wine every process start costs
# seconds, so a test program runs once, whole, instead of once per case.
#
# For each program, at ctest time (tests/wine/wine_tests_discover.cmake):
#   - its cases are listed under Wine (one start, retried only when Wine
#     itself failed to start) and each becomes a CTest test of the same name
#     as on Linux, so every case is still named, filtered with -R and
#     reported on its own;
#   - one more test, <prefix><program>.under_wine, runs the whole program
#     once (a CTest fixture the cases require) and keeps its results and
#     output; each case's test then reports that case's result and output
#     from there, without starting Wine again.
# A listing that fails becomes a failing test, not the end of the run.
function(gtest_discover_tests target)
  cmake_parse_arguments(arg "NO_PRETTY_TYPES;NO_PRETTY_VALUES"
                        "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;DISCOVERY_TIMEOUT;TEST_LIST"
                        "EXTRA_ARGS;PROPERTIES" ${ARGN})
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT OR arg_DISCOVERY_TIMEOUT LESS 120)
    set(arg_DISCOVERY_TIMEOUT 120)
  endif()
  set(results "${CMAKE_CURRENT_BINARY_DIR}/${target}.wine")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_wine_include.cmake")
  string(CONCAT content
    "set(kestrin_target [==[${target}]==])\n"
    "set(kestrin_exe [==[$<TARGET_FILE:${target}>]==])\n"
    "set(kestrin_runner [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==])\n"
    "set(kestrin_results [==[${results}]==])\n"
    "set(kestrin_prefix [==[${arg_TEST_PREFIX}]==])\n"
    "set(kestrin_suffix [==[${arg_TEST_SUFFIX}]==])\n"
    "set(kestrin_working_dir [==[${arg_WORKING_DIRECTORY}]==])\n"
    "set(kestrin_discovery_timeout [==[${arg_DISCOVERY_TIMEOUT}]==])\n"
    "set(kestrin_extra_args [==[${arg_EXTRA_ARGS}]==])\n"
    "set(kestrin_properties [==[${arg_PROPERTIES}]==])\n"
    "set(kestrin_no_pretty_types [==[${arg_NO_PRETTY_TYPES}]==])\n"
    "set(kestrin_no_pretty_values [==[${arg_NO_PRETTY_VALUES}]==])\n"
    "set(kestrin_gtest_script [==[${_GOOGLETEST_DISCOVER_TESTS_SCRIPT}]==])\n"
    "include([==[${PROJECT_SOURCE_DIR}/tests/wine/wine_tests_discover.cmake]==])\n")
  file(GENERATE OUTPUT "${include_file}" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

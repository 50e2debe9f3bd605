# Read by ctest for each test program of the cross build (written by
# cmake/wine_tests.cmake): lists the program's cases under Wine and adds one
# test per case, named as gtest_discover_tests names them on Linux, plus the
# test that runs the whole program once under Wine for all of them.
if(NOT EXISTS "${kestrin_exe}")
  add_test("${kestrin_target}_NOT_BUILT" "${kestrin_target}_NOT_BUILT")
  return()
endif()

set(run_name "${kestrin_prefix}${kestrin_target}.under_wine")
set(fixture "${kestrin_target}.under_wine")
set(tests_file "${kestrin_results}/tests.cmake")
set(listing_log "${kestrin_results}/listing.log")
file(MAKE_DIRECTORY "${kestrin_results}")

# Listed again only when the program changed since the last listing.
if(NOT EXISTS "${tests_file}" OR NOT "${tests_file}" IS_NEWER_THAN "${kestrin_exe}"
   OR NOT "${tests_file}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
  file(REMOVE "${tests_file}")
  execute_process(
    COMMAND ${kestrin_runner} --list "${kestrin_results}" "${kestrin_exe}"
    WORKING_DIRECTORY "${kestrin_working_dir}"
    TIMEOUT ${kestrin_discovery_timeout}
    OUTPUT_VARIABLE listing_output ERROR_VARIABLE listing_output
    RESULT_VARIABLE listing_result)
  if(NOT listing_result EQUAL 0)
    # One failing test in place of the program's cases; the run goes on.
    file(WRITE "${listing_log}" "listing the tests of ${kestrin_exe} under Wine failed "
         "(${listing_result}):\n${listing_output}")
    add_test("${kestrin_prefix}${kestrin_target}.listing" ${kestrin_runner} --show-failure
             "${listing_log}")
    return()
  endif()
  # The case tests: the same names and properties as on Linux; their
  # command reads the case's result from the whole run (wine_run.py
  # --result), and --gtest_list_tests through the same command prints the
  # listing just made, so the standard parser names them.
  include("${kestrin_gtest_script}")
  set(case_properties ${kestrin_properties} FIXTURES_REQUIRED "${fixture}")
  if(NOT "TIMEOUT" IN_LIST kestrin_properties)
    list(APPEND case_properties TIMEOUT 60)  # a case's test only reads the run's results
  endif()
  gtest_discover_tests_impl(
    TEST_EXECUTABLE "${kestrin_exe}"
    TEST_EXECUTOR ${kestrin_runner} --result "${kestrin_results}"
    TEST_WORKING_DIR "${kestrin_working_dir}"
    TEST_PREFIX "${kestrin_prefix}"
    TEST_SUFFIX "${kestrin_suffix}"
    TEST_LIST kestrin_wine_cases
    CTEST_FILE "${tests_file}.new"
    TEST_DISCOVERY_TIMEOUT 60
    TEST_EXTRA_ARGS ${kestrin_extra_args}
    TEST_PROPERTIES ${case_properties}
    NO_PRETTY_TYPES "${kestrin_no_pretty_types}"
    NO_PRETTY_VALUES "${kestrin_no_pretty_values}")
  file(RENAME "${tests_file}.new" "${tests_file}")
endif()
include("${tests_file}")

# The whole run: the program's own environment and serial marks; its time
# limit is the cases' limits added up (each case is given 60 s unless its
# program says otherwise), within 2 to 30 minutes.
set(run_properties)
set(case_timeout 60)
set(key "")
foreach(item IN LISTS kestrin_properties)
  if(item MATCHES "^(ENVIRONMENT|RUN_SERIAL|LABELS|TIMEOUT|RESOURCE_LOCK)$")
    set(key "${item}")
  elseif(key STREQUAL "TIMEOUT")
    set(case_timeout "${item}")
    set(key "")
  elseif(key)
    list(APPEND run_properties "${key}" "${item}")
    set(key "")
  endif()
endforeach()
file(STRINGS "${kestrin_results}/list.txt" case_lines REGEX "^  ")
list(LENGTH case_lines case_count)
math(EXPR run_timeout "${case_count} * ${case_timeout}")
if(run_timeout LESS 120)
  set(run_timeout 120)
elseif(run_timeout GREATER 1800)
  set(run_timeout 1800)
endif()
add_test("${run_name}" ${kestrin_runner} --run "${kestrin_results}" "${kestrin_exe}"
         ${kestrin_extra_args})
set_tests_properties("${run_name}" PROPERTIES WORKING_DIRECTORY "${kestrin_working_dir}"
                     FIXTURES_SETUP "${fixture}" TIMEOUT ${run_timeout} ${run_properties})

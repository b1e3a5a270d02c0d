# Registers the cases of one built GoogleTest executable with CTest.
# Run after each build of the executable (cmake -P), with
#   -D config=FILE  written by tessivar_gtests(): sets exe, name (the
#                   target's), workdir, out, each_case (suites whose cases are
#                   registered one by one), all_cases (every case on its own)
#                   and timeout.
# Writes `out`: one CTest test per suite, "name:Suite", running
# `--gtest_filter=Suite.*`, or one per case ("name:Suite.Case") for the suites
# in each_case; and the list of test names in tessivar_gtest_names. The
# executable's name keeps suites of the same name in two executables apart.
# A suite runs its cases in one process, in their order, as the executable
# does when run by hand.

cmake_minimum_required(VERSION 3.25)
include(${config})

execute_process(
  COMMAND "${exe}" --gtest_list_tests
  WORKING_DIRECTORY "${workdir}"
  TIMEOUT ${timeout}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${exe} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

# gtest names are identifiers joined by '/' and '.', so a name needs no
# quoting in a CTest script; anything else means the listing was misread.
function(tessivar_check_name text)
  if(NOT text MATCHES "^[A-Za-z0-9_/.]+$")
    message(FATAL_ERROR "${exe}: unexpected test name '${text}'")
  endif()
endfunction()

set(script "")
set(names "")
set(suite "")
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line STREQUAL "" OR line MATCHES "^Running main\\(\\)")
    continue()
  endif()
  if(NOT line MATCHES "^  ")
    # "Suite." or "Prefix/Suite/0.  # TypeParam = ..."
    string(REGEX REPLACE "\\.( +#.*)?$" "" suite "${line}")
    tessivar_check_name("${suite}")
    set(disabled OFF)
    if(suite MATCHES "(^|/)DISABLED_")
      set(disabled ON)
    endif()
    if(all_cases OR suite IN_LIST each_case)
      set(per_case ON)
    else()
      set(per_case OFF)
      set(test "${name}:${suite}")
      string(APPEND script "add_test(${test} \"${exe}\" --gtest_filter=${suite}.*)\n")
      if(disabled)
        string(APPEND script "set_tests_properties(${test} PROPERTIES DISABLED TRUE)\n")
      endif()
      list(APPEND names "${test}")
    endif()
  elseif(per_case)
    # "  Case" or "  Case/0  # GetParam() = ..."
    string(STRIP "${line}" case)
    string(REGEX REPLACE " +#.*$" "" case "${case}")
    tessivar_check_name("${case}")
    set(test "${name}:${suite}.${case}")
    string(APPEND script "add_test(${test} \"${exe}\" --gtest_filter=${suite}.${case} --gtest_also_run_disabled_tests)\n")
    if(disabled OR case MATCHES "^DISABLED_")
      string(APPEND script "set_tests_properties(${test} PROPERTIES DISABLED TRUE)\n")
    endif()
    list(APPEND names "${test}")
  endif()
endforeach()

string(APPEND script "set(tessivar_gtest_names \"${names}\")\n")
file(WRITE "${out}" "${script}")

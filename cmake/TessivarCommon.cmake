# Shared compile settings for every Tessivar target.

add_library(tessivar_warnings INTERFACE)
target_compile_options(tessivar_warnings INTERFACE -Wall -Wextra)
# GCC 12 reports -Wrestrict inside libstdc++'s own string concatenation at
# -O2, where no overlap can occur; the warning carries no signal there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tessivar_warnings INTERFACE -Wno-restrict)
endif()
if(TESSIVAR_WERROR)
  target_compile_options(tessivar_warnings INTERFACE -Werror)
endif()

if(TESSIVAR_SANITIZE)
  # The vptr check is off: cross-apartment proxies are objects whose vtables
  # are built at run time from interface tables, with no C++ type behind them.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -fno-sanitize=vptr)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TESSIVAR_FUZZ AND TESSIVAR_SANITIZE)
  # Coverage instrumentation in every library the fuzzers call, so that
  # libFuzzer is guided by the code under test and not only by the target's
  # own file; the sanitizer runtimes provide the callbacks elsewhere.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The compile and link flags a host built against this tree needs: the
# tree's own, the sanitizers included, whose runtimes the kit's libraries
# expect from the executable. Each comes back as one space-separated text.
function(tessivar_host_flags cxx_out link_out)
  get_directory_property(compile DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
  get_directory_property(link DIRECTORY ${PROJECT_SOURCE_DIR} LINK_OPTIONS)
  list(JOIN compile " " compile)
  list(JOIN link " " link)
  string(STRIP "${CMAKE_CXX_FLAGS} ${compile}" cxx)
  string(STRIP "${CMAKE_EXE_LINKER_FLAGS} ${link}" linker)
  set(${cxx_out} "${cxx}" PARENT_SCOPE)
  set(${link_out} "${linker}" PARENT_SCOPE)
endfunction()

# The environment of every test that runs Qt: the offscreen platform, and a
# runtime directory of the build tree's own (Qt warns when XDG_RUNTIME_DIR is
# unset, and the Qt backend's tests and picture tools fail on any Qt warning).
set(TESSIVAR_QT_RUNTIME_DIR ${CMAKE_BINARY_DIR}/qt-runtime)
file(MAKE_DIRECTORY ${TESSIVAR_QT_RUNTIME_DIR})
file(CHMOD ${TESSIVAR_QT_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(TESSIVAR_QT_TEST_ENV QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${TESSIVAR_QT_RUNTIME_DIR})

# Every library, plugin and executable of the kit links this.
function(tessivar_target target)
  target_link_libraries(${target} PRIVATE tessivar_warnings)
endfunction()

# GoogleTest cases as CTest tests. Each suite is one test, "TARGET:Suite",
# that runs all its cases in one process, so that start-up costs (sanitizer
# runtimes, Qt, registries set up by fixtures) are paid once per suite rather
# than once per case. The suites named in EACH_CASE, and every suite when
# TESSIVAR_TEST_EACH_CASE is on, are registered case by case
# ("TARGET:Suite.Case"), for cases that are slow or must run alone. The list
# is read from the executable after each build.
#   tessivar_gtests(TARGET [EACH_CASE suite...] [LABELS l...] [ENVIRONMENT v=x...]
#                   [PROPERTIES name value...])
# LABELS and ENVIRONMENT take lists; each PROPERTIES value is one item.
option(TESSIVAR_TEST_EACH_CASE "Register every GoogleTest case as a CTest test of its own" OFF)
set(TESSIVAR_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TessivarTestSuites.cmake)
function(tessivar_gtests target)
  cmake_parse_arguments(G "" "" "EACH_CASE;LABELS;ENVIRONMENT;PROPERTIES" ${ARGN})
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_gtest)
  # Written when the build system is generated, when the path of the
  # executable is known.
  file(GENERATE OUTPUT ${base}_config.cmake CONTENT
"set(exe [==[$<TARGET_FILE:${target}>]==])
set(name ${target})
set(workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(out [==[${base}_tests.cmake]==])
set(each_case [==[${G_EACH_CASE}]==])
set(all_cases ${TESSIVAR_TEST_EACH_CASE})
set(timeout 60)
")
  # Relinked (and so listed again) when the listing's settings or script change.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${base}_config.cmake ${TESSIVAR_TEST_SUITES_SCRIPT})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D config=${base}_config.cmake -P ${TESSIVAR_TEST_SUITES_SCRIPT}
    BYPRODUCTS ${base}_tests.cmake
    VERBATIM)
  # A test counts as skipped only when every case in it was skipped and
  # nothing followed gtest's list of skipped cases (a failure, a sanitizer
  # report); a suite with some skipped cases passes or fails on the others.
  set(properties "WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]")
  string(APPEND properties
    " SKIP_REGULAR_EXPRESSION [==[\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]+\n)+$]==]")
  foreach(list_property LABELS ENVIRONMENT)
    if(G_${list_property})
      string(APPEND properties " ${list_property} [==[${G_${list_property}}]==]")
    endif()
  endforeach()
  list(LENGTH G_PROPERTIES n)
  math(EXPR odd "${n} % 2")
  if(odd)
    message(FATAL_ERROR "tessivar_gtests(${target}): PROPERTIES takes name value pairs")
  endif()
  while(G_PROPERTIES)
    list(POP_FRONT G_PROPERTIES name value)
    string(APPEND properties " ${name} [==[${value}]==]")
  endwhile()
  file(WRITE ${base}_include.cmake
"if(EXISTS [==[${base}_tests.cmake]==])
  include([==[${base}_tests.cmake]==])
  if(tessivar_gtest_names)
    set_tests_properties(\${tessivar_gtest_names} PROPERTIES ${properties})
  endif()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# A GoogleTest executable registered with CTest through tessivar_gtests().
#   tessivar_test(NAME [SOURCES] src... LIBS lib... [LABELS l...] [ENVIRONMENT v=x...]
#                 [EACH_CASE suite...])
function(tessivar_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT;EACH_CASE" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  tessivar_target(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  tessivar_gtests(${name} EACH_CASE ${T_EACH_CASE} LABELS ${T_LABELS} ENVIRONMENT ${T_ENVIRONMENT})
endfunction()

# A libFuzzer target; built only when TESSIVAR_FUZZ is on (clang).
# Registered with CTest as a short bounded run over its seed corpus.
#   tessivar_fuzzer(NAME SOURCES src... LIBS lib... CORPUS dir)
function(tessivar_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT TESSIVAR_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  tessivar_target(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -E env
      sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=$\{TESSIVAR_FUZZ_SECONDS:-20} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 '${work}' '${F_CORPUS}'")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

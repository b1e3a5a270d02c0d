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

# Every library, plugin and executable of the kit links this.
function(tessivar_target target)
  target_link_libraries(${target} PRIVATE tessivar_warnings)
endfunction()

# A GoogleTest executable registered with CTest.
#   tessivar_test(NAME src... LIBS lib... [LABELS l...] [PROPERTIES ...])
function(tessivar_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  tessivar_target(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(properties)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(T_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  if(properties)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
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

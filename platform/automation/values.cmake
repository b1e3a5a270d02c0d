# Tests and fuzzers of the value layer: strings, GUIDs, variants and their
# conversions, error information.

# A library of its own that allocates and frees strings, to show that a
# string may be freed on the other side of a library boundary.
add_library(tessivar_values_testlib MODULE tests/values_testlib.cpp)
target_link_libraries(tessivar_values_testlib PRIVATE tessivar_automation)
tessivar_target(tessivar_values_testlib)

tessivar_test(tessivar_values_tests
  SOURCES
    tests/values_bstr_test.cpp
    tests/values_guid_test.cpp
    tests/values_variant_test.cpp
    tests/values_conversion_test.cpp
    tests/values_error_test.cpp
    tests/values_result_test.cpp
    tests/values_incremental_upper_test.cpp
  LIBS tessivar_automation ${CMAKE_DL_LIBS} Threads::Threads
  LABELS automation
  # Conversions are checked against the C locale's formatting (en_US).
  ENVIRONMENT "LC_ALL=C;LC_NUMERIC=;LC_TIME=;LANG=")
target_compile_definitions(tessivar_values_tests PRIVATE
  TESSIVAR_VALUES_TESTLIB="$<TARGET_FILE:tessivar_values_testlib>")
add_dependencies(tessivar_values_tests tessivar_values_testlib)

# The user's locale is read from the environment; this suite starts German.
tessivar_test(tessivar_values_locale_tests
  SOURCES tests/values_locale_test.cpp
  LIBS tessivar_automation Threads::Threads
  LABELS automation
  ENVIRONMENT "LC_ALL=de_DE.UTF-8;LC_NUMERIC=;LC_TIME=;LANG=")
target_include_directories(tessivar_values_locale_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/values)

tessivar_fuzzer(variant_text
  SOURCES fuzz/variant_text.cpp
  LIBS tessivar_automation
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/variant_text)

# Coverage of the runtime itself guides every fuzzer that links it. The
# sanitizer runtime that every other program then links supplies the hooks.
if(TESSIVAR_FUZZ AND TESSIVAR_SANITIZE)
  target_compile_options(tessivar_automation PRIVATE -fsanitize=fuzzer-no-link)
endif()

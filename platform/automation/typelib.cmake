# Type descriptions, type libraries, Invoke, resources and marshaling: the
# tests, the test libraries they read and load, and the reader's fuzzer.
include(TessivarResources)
set(typelib_dir ${CMAKE_CURRENT_LIST_DIR})

tessivar_test(tessivar_typelib_tests
  SOURCES
    ${typelib_dir}/tests/typelib_calc.cpp
    ${typelib_dir}/tests/typelib_table_test.cpp
    ${typelib_dir}/tests/typelib_invoke_test.cpp
  LIBS tessivar_server Threads::Threads
  LABELS automation
  ENVIRONMENT "LC_ALL=C;LC_NUMERIC=;LC_TIME=;LANG=")

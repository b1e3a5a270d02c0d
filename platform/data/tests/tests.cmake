# Tests of the data layer. Included from platform/data/CMakeLists.txt.

set(data_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests)

# The layer without its automation classes: criteria, connection texts,
# sources, and reads under the read limit.
tessivar_test(data_core_test
  SOURCES ${data_tests}/criterion_test.cpp ${data_tests}/connection_test.cpp ${data_tests}/source_test.cpp
          ${data_tests}/rowset_test.cpp ${data_tests}/value_text_test.cpp ${data_tests}/read_limit_test.cpp
          ${data_tests}/narrowing_test.cpp
  LIBS tessivar_data_core SQLite::SQLite3
  LABELS data)
# The narrowing of text equality is private to the layer.
target_include_directories(data_core_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)

# Tables read in rowid slices on several connections at once, against the
# same tables read on one, and tables read a page at a time, against the
# same tables read whole; it reaches the store's private read settings. A
# ThreadSanitizer tree (see scripts/test) also runs it whole under label tsan.
tessivar_test(data_sqlite_slices_test
  SOURCES ${data_tests}/sqlite_slices_test.cpp ${data_tests}/sqlite_tables.cpp ${data_tests}/paged_test.cpp
  LIBS tessivar_data_core SQLite::SQLite3
  LABELS data)
target_include_directories(data_sqlite_slices_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
  add_test(NAME data.sqlite_slices.tsan COMMAND data_sqlite_slices_test)
  set_tests_properties(data.sqlite_slices.tsan PROPERTIES LABELS tsan TIMEOUT 600)
endif()
if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
endif()
add_dependencies(tsan_tests data_sqlite_slices_test)

add_library(data_test_backends STATIC ${data_tests}/backends.cpp)
target_link_libraries(data_test_backends PUBLIC tessivar_data GTest::gtest PRIVATE SQLite::SQLite3 PostgreSQL::PostgreSQL)
tessivar_target(data_test_backends)
# The SQLite backend that reads in slices sets the store's private read settings.
target_include_directories(data_test_backends PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)

tessivar_test(data_recordset_test
  SOURCES ${data_tests}/recordset_suite.cpp ${data_tests}/recordset_local_test.cpp
          ${data_tests}/server_test.cpp ${data_tests}/field_text_test.cpp
  LIBS data_test_backends tessivar_data tessivar_server SQLite::SQLite3
  LABELS data
  ENVIRONMENT LC_ALL=en_US.UTF-8)
tessivar_registration_test(tessivar_data ${data_tests}/data/data.registry LABELS data)

# PostgreSQL tests run against a real server that a fixture starts in the
# build tree and stops afterwards, directly and through the PgBouncer in
# transaction pooling mode that the script starts in front of it; they find
# both through the connection files "connection" and "pooled-connection" in
# one folder.
set(pg_dir ${CMAKE_CURRENT_BINARY_DIR}/pg-server)
get_filename_component(pg_script ${CMAKE_CURRENT_SOURCE_DIR}/../../scripts/pg-test-server ABSOLUTE)
add_test(NAME data.pg_server.start COMMAND ${pg_script} start ${pg_dir})
add_test(NAME data.pg_server.stop COMMAND ${pg_script} stop ${pg_dir})
set_tests_properties(data.pg_server.start PROPERTIES FIXTURES_SETUP data_pg_server LABELS data TIMEOUT 120)
set_tests_properties(data.pg_server.stop PROPERTIES FIXTURES_CLEANUP data_pg_server LABELS data TIMEOUT 60)

add_executable(data_postgres_test
  ${data_tests}/recordset_suite.cpp ${data_tests}/recordset_postgres_test.cpp ${data_tests}/postgres_test.cpp)
tessivar_target(data_postgres_test)
# Its tests of keyed reads reach the layer's private page settings and sinks.
target_include_directories(data_postgres_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(data_postgres_test PRIVATE data_test_backends tessivar_data tessivar_server PostgreSQL::PostgreSQL
  GTest::gtest GTest::gtest_main GTest::gmock)
# The test that stops a server starts a private one with the same script.
target_compile_definitions(data_postgres_test PRIVATE TESSIVAR_PG_TEST_SERVER="${pg_script}")
# The tests that take a feature from the server reach the store's private spelling.
target_include_directories(data_postgres_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
gtest_discover_tests(data_postgres_test
  DISCOVERY_TIMEOUT 60
  PROPERTIES
    LABELS data
    FIXTURES_REQUIRED data_pg_server
    TIMEOUT 120
    ENVIRONMENT TESSIVAR_PG_CONNECTION_FILE=${pg_dir}/connection)

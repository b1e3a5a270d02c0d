# Tests of the engine library. Included from engine/CMakeLists.txt.

set(engine_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests)

tessivar_test(engine_rows_test
  SOURCES ${engine_tests}/rows_test.cpp
  LIBS tessivar_engine_core
  LABELS engine)

# The engine as its callers see it: created through the registry, called
# through the vtable and through IDispatch, with the scripted user.
find_package(SQLite3 REQUIRED)
add_library(engine_test_support STATIC ${engine_tests}/engine_fixture.cpp)
target_link_libraries(engine_test_support PUBLIC
  tessivar_engine_interface tessivar_data tessivar_forms GTest::gtest SQLite::SQLite3 Threads::Threads ${CMAKE_DL_LIBS})
target_compile_definitions(engine_test_support PUBLIC
  TESSIVAR_ENGINE_PATH="$<TARGET_FILE:Tessivar>"
  TESSIVAR_DATA_PATH="$<TARGET_FILE:tessivar_data>")
tessivar_target(engine_test_support)

set(engine_test_env
  "TESSIVAR_UI=scripted;LC_ALL=en_US.UTF-8;TESSIVAR_REGISTRY=${CMAKE_CURRENT_BINARY_DIR}/engine_test.registry")
tessivar_test(engine_test
  SOURCES ${engine_tests}/engine_main.cpp ${engine_tests}/search_test.cpp ${engine_tests}/cursor_test.cpp
          ${engine_tests}/interface_test.cpp ${engine_tests}/thread_test.cpp
          ${engine_tests}/walk_test.cpp
  LIBS engine_test_support tessivar_server
  LABELS engine
  ENVIRONMENT "${engine_test_env}")
add_dependencies(engine_test Tessivar tessivar_data tessivar_forms_scripted)

# Every listed row of every search picked, over generated tables in several
# locales; each case on its own, so that they run side by side.
tessivar_test(engine_pick_test
  SOURCES ${engine_tests}/engine_main.cpp ${engine_tests}/pick_test.cpp
  LIBS engine_test_support tessivar_server
  LABELS engine
  ENVIRONMENT "${engine_test_env}"
  EACH_CASE Engine/EveryPick Engine/EveryFind1)
add_dependencies(engine_pick_test Tessivar tessivar_data tessivar_forms_scripted)
if(TESSIVAR_SANITIZE)
  target_compile_definitions(engine_pick_test PRIVATE TESSIVAR_PICK_TEST_FEW_LOCALES)
endif()

# The cursor's lifetime, with a counting recordset class registered in place
# of the real one (in a registry of each test process's own).
add_library(engine_counting_recordset MODULE ${engine_tests}/counting_recordset.cpp)
set_target_properties(engine_counting_recordset PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
target_link_libraries(engine_counting_recordset PRIVATE tessivar_data tessivar_server)
tessivar_target(engine_counting_recordset)

tessivar_registration_test(Tessivar ${engine_tests}/data/Tessivar.registry LABELS engine)
tessivar_registration_test(engine_counting_recordset ${engine_tests}/data/counting_recordset.registry LABELS engine)

tessivar_test(engine_lifetime_test
  SOURCES ${engine_tests}/lifetime_test.cpp
  LIBS engine_test_support
  LABELS engine
  ENVIRONMENT "TESSIVAR_UI=scripted")
target_compile_definitions(engine_lifetime_test PRIVATE
  COUNTING_RECORDSET_PATH="$<TARGET_FILE:engine_counting_recordset>")
add_dependencies(engine_lifetime_test Tessivar tessivar_data tessivar_forms_scripted engine_counting_recordset)

# tessivar search and find, run as their own processes.
tessivar_test(engine_command_test
  SOURCES ${engine_tests}/command_test.cpp
  LIBS engine_test_support
  LABELS engine)
target_compile_definitions(engine_command_test PRIVATE
  TESSIVAR_COMMAND="$<TARGET_FILE:tessivar>"
  TESSIVAR_SAMPLE_DB="${CMAKE_BINARY_DIR}/examples/sample/customers.db")
add_dependencies(engine_command_test tessivar Tessivar tessivar_data tessivar_forms_scripted sample_database)

# The engine over PostgreSQL, directly and through the pooler in front of the
# server that the data tests' fixture starts.
if(TARGET data_postgres_test)
  find_package(PostgreSQL REQUIRED)
  add_executable(engine_postgres_test ${engine_tests}/engine_main.cpp ${engine_tests}/postgres_test.cpp)
  tessivar_target(engine_postgres_test)
  target_link_libraries(engine_postgres_test PRIVATE engine_test_support PostgreSQL::PostgreSQL
    GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(engine_postgres_test PRIVATE TESSIVAR_COMMAND="$<TARGET_FILE:tessivar>")
  add_dependencies(engine_postgres_test Tessivar tessivar_data tessivar_forms_scripted tessivar)
  tessivar_gtests(engine_postgres_test
    LABELS engine
    ENVIRONMENT "TESSIVAR_UI=scripted;LC_ALL=en_US.UTF-8;TESSIVAR_REGISTRY=${CMAKE_CURRENT_BINARY_DIR}/engine_postgres_test.registry;TESSIVAR_PG_CONNECTION_FILE=${CMAKE_BINARY_DIR}/platform/data/pg-server/connection"
    PROPERTIES FIXTURES_REQUIRED data_pg_server)
endif()

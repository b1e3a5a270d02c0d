# The demo form end to end: started under Qt's offscreen platform with the
# scripted user and a registry of its own, each action run and the record
# it shows afterwards checked; and the form file still what make-form.sh makes.
if(NOT (TARGET Tessivar AND TARGET Kelmarin AND TARGET Dorvasel AND TARGET Pallurin AND TARGET tessivar))
  return()
endif()
tessivar_test(customers_demo_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/customers_test.cpp
  LABELS examples
  ENVIRONMENT "LC_ALL=C.UTF-8;${TESSIVAR_QT_TEST_ENV}")
target_compile_definitions(customers_demo_test PRIVATE
  CUSTOMERS_COMMAND="$<TARGET_FILE:customers>"
  CUSTOMERS_FORM_FILE="${CMAKE_CURRENT_SOURCE_DIR}/customers.form"
  CUSTOMERS_MAKE_FORM="${CMAKE_CURRENT_SOURCE_DIR}/make-form.sh"
  CUSTOMERS_SAMPLE_DB="${TESSIVAR_SAMPLE_DB}"
  TESSIVAR_COMMAND="$<TARGET_FILE:tessivar>"
  TESSIVAR_LIBRARIES="$<TARGET_FILE:tessivar_data> $<TARGET_FILE:Tessivar> $<TARGET_FILE:Kelmarin> $<TARGET_FILE:Dorvasel> $<TARGET_FILE:Pallurin>")
add_dependencies(customers_demo_test customers tessivar tessivar_data Tessivar Kelmarin Dorvasel Pallurin
                 tessivar_forms_scripted sample_database)

# The same on PostgreSQL, in the server the data tests' fixture starts.
if(TARGET data_postgres_test)
  find_package(PostgreSQL REQUIRED)
  add_executable(customers_postgres_test ${CMAKE_CURRENT_LIST_DIR}/customers_postgres_test.cpp)
  tessivar_target(customers_postgres_test)
  target_link_libraries(customers_postgres_test PRIVATE PostgreSQL::PostgreSQL GTest::gtest GTest::gtest_main)
  target_compile_definitions(customers_postgres_test PRIVATE
    CUSTOMERS_COMMAND="$<TARGET_FILE:customers>"
    TESSIVAR_COMMAND="$<TARGET_FILE:tessivar>"
    TESSIVAR_LIBRARIES="$<TARGET_FILE:tessivar_data> $<TARGET_FILE:Tessivar> $<TARGET_FILE:Kelmarin> $<TARGET_FILE:Dorvasel> $<TARGET_FILE:Pallurin>")
  add_dependencies(customers_postgres_test customers tessivar tessivar_data Tessivar Kelmarin Dorvasel Pallurin
                   tessivar_forms_scripted)
  gtest_discover_tests(customers_postgres_test
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS examples
      FIXTURES_REQUIRED data_pg_server
      ENVIRONMENT TESSIVAR_PG_CONNECTION_FILE=${CMAKE_BINARY_DIR}/platform/data/pg-server/connection)
endif()

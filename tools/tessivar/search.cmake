# tessivar search and tessivar find open data sources from text through the
# data library's C++ API; the engine itself is reached only through the registry.
target_link_libraries(tessivar PRIVATE tessivar_data)
# The forms runtime tells the command when a search ended in its error box.
target_link_libraries(tessivar PRIVATE tessivar_forms)

# The record each format prints, read back and compared with the database.
if(TARGET Tessivar)
  find_package(SQLite3 REQUIRED)
  tessivar_test(tessivar_record_format_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/record_format_test.cpp
    LIBS SQLite::SQLite3
    LABELS engine
    ENVIRONMENT "LC_ALL=C.UTF-8")
  target_compile_definitions(tessivar_record_format_test PRIVATE
    TESSIVAR_COMMAND="$<TARGET_FILE:tessivar>"
    TESSIVAR_ENGINE_PATH="$<TARGET_FILE:Tessivar>"
    TESSIVAR_DATA_PATH="$<TARGET_FILE:tessivar_data>")
  add_dependencies(tessivar_record_format_test tessivar Tessivar tessivar_data)
endif()

# tessivar form: the design-time host, on the control container.
target_link_libraries(tessivar PRIVATE tessivar_forms_container)

# tessivar form end to end, with the scripted user and a real SQLite file.
if(TARGET Kelmarin AND TARGET Tessivar)
  find_package(SQLite3 REQUIRED)
  tessivar_test(tessivar_form_command_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/form_command_test.cpp
    LIBS SQLite::SQLite3
    LABELS controls
    ENVIRONMENT "LC_ALL=C.UTF-8")
  target_compile_definitions(tessivar_form_command_test PRIVATE
    TESSIVAR_COMMAND="$<TARGET_FILE:tessivar>"
    TESSIVAR_ENGINE_PATH="$<TARGET_FILE:Tessivar>"
    TESSIVAR_DATA_PATH="$<TARGET_FILE:tessivar_data>"
    KELMARIN_PATH="$<TARGET_FILE:Kelmarin>"
    DORVASEL_PATH="$<TARGET_FILE:Dorvasel>"
    PALLURIN_PATH="$<TARGET_FILE:Pallurin>")
  add_dependencies(tessivar_form_command_test tessivar Tessivar tessivar_data Kelmarin Dorvasel Pallurin
                   tessivar_forms_scripted)
endif()

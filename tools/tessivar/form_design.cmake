# tessivar form design: the design window is the form designer plugin,
# loaded at run time; the command itself links no Qt.
if(TARGET tessivar_forms_designer)
  add_dependencies(tessivar tessivar_forms_designer)
endif()

# What the command refuses to open, and which runs load Qt (only design).
if(TARGET tessivar_forms_designer AND TARGET Kelmarin)
  find_package(SQLite3 REQUIRED)
  tessivar_test(tessivar_form_design_command_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/form_design_command_test.cpp
    LIBS SQLite::SQLite3
    LABELS "controls;qt"
    ENVIRONMENT "LC_ALL=C.UTF-8;${TESSIVAR_QT_TEST_ENV}")
  target_compile_definitions(tessivar_form_design_command_test PRIVATE
    TESSIVAR_COMMAND="$<TARGET_FILE:tessivar>"
    TESSIVAR_ENGINE_PATH="$<TARGET_FILE:Tessivar>"
    TESSIVAR_DATA_PATH="$<TARGET_FILE:tessivar_data>"
    KELMARIN_PATH="$<TARGET_FILE:Kelmarin>"
    FORMS_LIBRARY_DIR="$<TARGET_FILE_DIR:tessivar_forms>"
    DESIGNER_PATH="$<TARGET_FILE:tessivar_forms_designer>")
  add_dependencies(tessivar_form_design_command_test tessivar tessivar_forms_designer Tessivar tessivar_data
                   Kelmarin tessivar_forms_scripted tessivar_forms_qt)
  if(TARGET tessivar_forms_terminal)
    add_dependencies(tessivar_form_design_command_test tessivar_forms_terminal)
    target_compile_definitions(tessivar_form_design_command_test PRIVATE HAVE_TERMINAL_BACKEND=1)
  endif()
endif()

# Tests of the tessivar command, run as a separate process.
tessivar_test(tessivar_command_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_test.cpp
  LIBS tessivar_automation)
target_compile_definitions(tessivar_command_test PRIVATE
  TESSIVAR_COMMAND="$<TARGET_FILE:tessivar>"
  TESSIVAR_VERSION="${PROJECT_VERSION}"
  TEST_WIDGET_PATH="$<TARGET_FILE:tessivar_test_widget>"
  TEST_CLIENT_PATH="$<TARGET_FILE:tessivar_test_client>"
  TEST_BROKEN_PATH="$<TARGET_FILE:tessivar_test_broken>")
add_dependencies(tessivar_command_test tessivar tessivar_test_widget tessivar_test_client tessivar_test_broken)

# The bash completion, run as bash runs it against this build's command.
add_test(NAME tessivar.completion
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/completion-test.sh ${CMAKE_CURRENT_LIST_DIR}/../completion/tessivar.bash
          $<TARGET_FILE:tessivar>)

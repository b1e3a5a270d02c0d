# Tests of reading regular files and of the atomic file replacement.
tessivar_test(files_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/files_test.cpp
  LIBS tessivar_automation
  LABELS automation)

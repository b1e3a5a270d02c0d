# Tests of reading regular files, of the atomic file replacement, and of the
# read limit.
tessivar_test(files_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/files_test.cpp
  LIBS tessivar_automation
  LABELS automation)

tessivar_test(read_budget_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/read_budget_test.cpp
  LIBS tessivar_automation Threads::Threads
  LABELS automation)

# The check of a library's file before dlopen, given any bytes as the file.
tessivar_fuzzer(library_file
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/library_file.cpp
  LIBS tessivar_automation
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/library_file)

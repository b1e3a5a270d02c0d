# The form-file reader under libFuzzer (TESSIVAR_FUZZ builds only).
tessivar_fuzzer(form_file_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/form_file_fuzzer.cpp
  LIBS tessivar_forms_container
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus)

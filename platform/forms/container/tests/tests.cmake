# Tests of the control container: property bags and form files.
tessivar_test(forms_container_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/property_bag_test.cpp ${CMAKE_CURRENT_LIST_DIR}/form_file_test.cpp
  LIBS tessivar_forms_container
  LABELS forms)

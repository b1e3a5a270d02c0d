# The demo form end to end: started under Qt's offscreen platform with the
# scripted user and a registry of its own, each action run and the record
# it shows afterwards checked; and the form file still what make-form.sh makes.
if(NOT (TARGET Tessivar AND TARGET Kelmarin AND TARGET Dorvasel AND TARGET Pallurin AND TARGET tessivar))
  return()
endif()
tessivar_test(customers_demo_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/customers_test.cpp
  LABELS examples
  ENVIRONMENT "LC_ALL=C.UTF-8;QT_QPA_PLATFORM=offscreen")
target_compile_definitions(customers_demo_test PRIVATE
  CUSTOMERS_COMMAND="$<TARGET_FILE:customers>"
  CUSTOMERS_FORM_FILE="${CMAKE_CURRENT_SOURCE_DIR}/customers.form"
  CUSTOMERS_MAKE_FORM="${CMAKE_CURRENT_SOURCE_DIR}/make-form.sh"
  CUSTOMERS_SAMPLE_DB="${TESSIVAR_SAMPLE_DB}"
  TESSIVAR_COMMAND="$<TARGET_FILE:tessivar>"
  TESSIVAR_LIBRARIES="$<TARGET_FILE:tessivar_data> $<TARGET_FILE:Tessivar> $<TARGET_FILE:Kelmarin> $<TARGET_FILE:Dorvasel> $<TARGET_FILE:Pallurin>")
add_dependencies(customers_demo_test customers tessivar tessivar_data Tessivar Kelmarin Dorvasel Pallurin
                 tessivar_forms_scripted sample_database)

# Type descriptions, type libraries, Invoke, resources and marshaling: the
# tests, the test libraries they read and load, and the reader's fuzzer.
include(TessivarResources)
set(typelib_dir ${CMAKE_CURRENT_LIST_DIR})

tessivar_test(tessivar_typelib_tests
  SOURCES
    ${typelib_dir}/tests/typelib_calc.cpp
    ${typelib_dir}/tests/typelib_table_test.cpp
    ${typelib_dir}/tests/typelib_invoke_test.cpp
    ${typelib_dir}/tests/typelib_format_test.cpp
    ${typelib_dir}/tests/typelib_resources_test.cpp
    ${typelib_dir}/tests/typelib_marshal_test.cpp
  LIBS tessivar_server tessivar_resgen Threads::Threads
  LABELS automation
  ENVIRONMENT "LC_ALL=C;LC_NUMERIC=;LC_TIME=;LANG=")
target_compile_definitions(tessivar_typelib_tests PRIVATE
  TESSIVAR_TYPELIB_PROBE="$<TARGET_FILE:tessivar_typelib_probe>"
  TESSIVAR_TOOL="$<TARGET_FILE:tessivar>")
add_dependencies(tessivar_typelib_tests tessivar_typelib_probe tessivar)

# A library with resources that aborts when loaded: reading its resources
# proves they are read from the file alone.
add_library(tessivar_typelib_probe MODULE
  ${typelib_dir}/tests/typelib_probe_tables.cpp
  ${typelib_dir}/tests/typelib_probe_module.cpp)
target_link_libraries(tessivar_typelib_probe PRIVATE tessivar_automation)
set_target_properties(tessivar_typelib_probe PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
tessivar_target(tessivar_typelib_probe)
tessivar_resources(TARGET tessivar_typelib_probe
  PRODUCT TessivarProbe
  TABLES ${typelib_dir}/tests/typelib_probe_tables.cpp
  BITMAPS 30000 ${typelib_dir}/tests/data/probe_toolbox.txt)

tessivar_fuzzer(typelib_reader
  SOURCES ${typelib_dir}/fuzz/typelib_reader.cpp
  LIBS tessivar_automation
  CORPUS ${typelib_dir}/fuzz/corpus/typelib_reader)

tessivar_fuzzer(typelib_resources
  SOURCES ${typelib_dir}/fuzz/typelib_resources.cpp
  LIBS tessivar_automation
  CORPUS ${typelib_dir}/fuzz/corpus/typelib_resources)

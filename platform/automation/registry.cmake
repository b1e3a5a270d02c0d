# Registry, apartments, loading and the server helpers: the test-only server
# libraries, the tests and the registry parser's fuzzer.
set(registry_dir ${CMAKE_CURRENT_LIST_DIR})

# A server library must be able to unload when its last object goes. GCC
# marks inline variables and function-local statics of inline functions as
# STB_GNU_UNIQUE symbols, and a library holding one is never unloaded, so
# every library that links the server helpers is compiled without them. The
# helpers' own code binds only within the library it is linked into.
target_compile_options(tessivar_server PUBLIC $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
set_target_properties(tessivar_server PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

set(testserver_dir ${registry_dir}/tests/testserver)
set(widget_sources ${testserver_dir}/widget_server.cpp ${testserver_dir}/widget_tables.cpp)
set(client_sources ${testserver_dir}/client_server.cpp)
set(broken_sources ${testserver_dir}/broken_server.cpp)
foreach(server widget client broken)
  set(target tessivar_test_${server})
  add_library(${target} MODULE ${${server}_sources})
  target_include_directories(${target} PRIVATE ${testserver_dir})
  target_link_libraries(${target} PRIVATE tessivar_server)
  set_target_properties(${target} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  tessivar_target(${target})
endforeach()
# The widget carries its type library like a deliverable does.
tessivar_resources(TARGET tessivar_test_widget PRODUCT TessivarTestWidget TABLES ${testserver_dir}/widget_tables.cpp)
target_include_directories(tessivar_test_widget_resources PRIVATE ${testserver_dir})

tessivar_test(registry_format_test
  SOURCES ${registry_dir}/tests/registry_format_test.cpp
  LIBS tessivar_automation)

tessivar_test(registry_file_test
  SOURCES ${registry_dir}/tests/registry_file_test.cpp
  LIBS tessivar_automation)

tessivar_test(registry_apartment_test
  SOURCES ${registry_dir}/tests/registry_apartment_test.cpp
  LIBS tessivar_automation Threads::Threads)

tessivar_test(registry_loader_test
  SOURCES ${registry_dir}/tests/registry_loader_test.cpp
  LIBS tessivar_automation ${CMAKE_DL_LIBS})
target_include_directories(registry_loader_test PRIVATE ${testserver_dir})
target_compile_definitions(registry_loader_test PRIVATE
  TEST_WIDGET_PATH="$<TARGET_FILE:tessivar_test_widget>"
  TEST_CLIENT_PATH="$<TARGET_FILE:tessivar_test_client>"
  TEST_BROKEN_PATH="$<TARGET_FILE:tessivar_test_broken>")
add_dependencies(registry_loader_test tessivar_test_widget tessivar_test_client tessivar_test_broken)

tessivar_fuzzer(registry_parser
  SOURCES ${registry_dir}/fuzz/registry_parser.cpp
  LIBS tessivar_automation
  CORPUS ${registry_dir}/fuzz/corpus/registry_parser)

# What a server library writes when it registers, byte for byte: the
# registry file is compared with a recorded one ({module} standing for the
# library's path, {dir} for its directory). A change to what registration
# writes shows as a changed recording; make one with
# `registration_check --print LIBRARY`.
add_executable(registration_check ${registry_dir}/tests/registration_check.cpp)
target_link_libraries(registration_check PRIVATE tessivar_automation ${CMAKE_DL_LIBS})
tessivar_target(registration_check)

#   tessivar_registration_test(TARGET EXPECTED [LABELS l...])
function(tessivar_registration_test target expected)
  cmake_parse_arguments(R "" "" "LABELS" ${ARGN})
  add_test(NAME ${target}.registration COMMAND registration_check $<TARGET_FILE:${target}> ${expected})
  set_tests_properties(${target}.registration PROPERTIES LABELS "${R_LABELS}")
endfunction()

tessivar_registration_test(tessivar_test_widget ${registry_dir}/tests/data/widget.registry LABELS automation)
tessivar_registration_test(tessivar_test_client ${registry_dir}/tests/data/client.registry LABELS automation)

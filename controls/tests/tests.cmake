# Tests of the control libraries. Included from controls/CMakeLists.txt.
set(controls_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests)

add_library(controls_test_support STATIC ${controls_tests}/control_fixture.cpp)
target_include_directories(controls_test_support PUBLIC ${controls_tests}
  ${CMAKE_CURRENT_SOURCE_DIR}/../engine/tests)
target_link_libraries(controls_test_support PUBLIC tessivar_forms_container engine_test_support GTest::gtest ${CMAKE_DL_LIBS})
target_compile_definitions(controls_test_support PUBLIC
  KELMARIN_PATH="$<TARGET_FILE:Kelmarin>"
  DORVASEL_PATH="$<TARGET_FILE:Dorvasel>"
  PALLURIN_PATH="$<TARGET_FILE:Pallurin>")
tessivar_target(controls_test_support)

# The controls with the real engine and data libraries.
tessivar_test(controls_test
  SOURCES ${controls_tests}/controls_main.cpp ${controls_tests}/persistence_test.cpp
          ${controls_tests}/run_mode_test.cpp ${controls_tests}/page_test.cpp
          ${controls_tests}/library_file_test.cpp ${controls_tests}/design_look_test.cpp
  LIBS controls_test_support
  LABELS controls
  ENVIRONMENT "TESSIVAR_UI=scripted;LC_ALL=C.UTF-8;TESSIVAR_REGISTRY=${CMAKE_CURRENT_BINARY_DIR}/controls_test.registry")
add_dependencies(controls_test Kelmarin Dorvasel Pallurin Tessivar tessivar_data tessivar_forms_scripted)

# The controls with a counting stand-in for the engine.
add_library(tessivar_counting_engine MODULE ${controls_tests}/counting_engine.cpp)
set_target_properties(tessivar_counting_engine PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
target_link_libraries(tessivar_counting_engine PRIVATE tessivar_engine_interface tessivar_automation tessivar_server)
tessivar_target(tessivar_counting_engine)
foreach(library Kelmarin Dorvasel Pallurin)
  tessivar_registration_test(${library} ${controls_tests}/data/${library}.registry LABELS controls)
endforeach()
tessivar_registration_test(tessivar_counting_engine ${controls_tests}/data/counting_engine.registry LABELS controls)
tessivar_test(controls_engine_calls_test
  SOURCES ${controls_tests}/engine_calls_test.cpp
  LIBS controls_test_support
  LABELS controls
  ENVIRONMENT "TESSIVAR_UI=scripted;LC_ALL=C.UTF-8;TESSIVAR_REGISTRY=${CMAKE_CURRENT_BINARY_DIR}/controls_engine_calls.registry")
target_compile_definitions(controls_engine_calls_test PRIVATE COUNTING_ENGINE_PATH="$<TARGET_FILE:tessivar_counting_engine>")
add_dependencies(controls_engine_calls_test Kelmarin Dorvasel Pallurin tessivar_counting_engine tessivar_data)

# The property frame on the Qt backend, offscreen.
if(TARGET tessivar_qt_test_support AND TARGET tessivar_forms_qt)
  tessivar_test(controls_page_qt_test
    SOURCES ${controls_tests}/controls_main.cpp ${controls_tests}/page_qt_test.cpp
    LIBS controls_test_support tessivar_qt_test_support
    LABELS "controls;qt"
    ENVIRONMENT "${TESSIVAR_QT_TEST_ENV};TESSIVAR_UI=qt;LC_ALL=C.UTF-8;TESSIVAR_REGISTRY=${CMAKE_CURRENT_BINARY_DIR}/controls_page_qt.registry")
  target_include_directories(controls_page_qt_test PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/../platform/forms/backends/qt/tests)
  add_dependencies(controls_page_qt_test Kelmarin Dorvasel Pallurin Tessivar tessivar_data tessivar_forms_qt)
endif()

# The design window offscreen, at one and at two device pixels to a pixel;
# its saved files compared with what tessivar form writes.
if(TARGET tessivar_qt_test_support AND TARGET tessivar_forms_designer_parts AND
   EXISTS ${CMAKE_SOURCE_DIR}/tools/tessivar/CMakeLists.txt)
  set(tsv_designer_env ${TESSIVAR_QT_TEST_ENV} TESSIVAR_UI=qt LC_ALL=C.UTF-8)
  foreach(variant "" _2x)
    set(env ${tsv_designer_env})
    set(sources ${controls_tests}/controls_main.cpp ${controls_tests}/designer_look_qt_test.cpp)
    if(variant STREQUAL "_2x")
      list(APPEND env QT_SCALE_FACTOR=2)
    else()
      list(APPEND sources ${controls_tests}/designer_qt_test.cpp)
    endif()
    tessivar_test(controls_designer_qt${variant}_test
      SOURCES ${sources}
      LIBS controls_test_support tessivar_qt_test_support tessivar_forms_designer_parts
      LABELS "controls;qt"
      ENVIRONMENT ${env})
    target_include_directories(controls_designer_qt${variant}_test PRIVATE
      ${CMAKE_CURRENT_SOURCE_DIR}/../platform/forms/backends/qt/tests
      ${CMAKE_CURRENT_SOURCE_DIR}/../tools/tessivar/tests)
    target_compile_definitions(controls_designer_qt${variant}_test PRIVATE TESSIVAR_COMMAND="$<TARGET_FILE:tessivar>")
    add_dependencies(controls_designer_qt${variant}_test Kelmarin Dorvasel Pallurin Tessivar tessivar_data
                     tessivar_forms_qt tessivar_forms_scripted tessivar)
  endforeach()
endif()

# The property frame on the terminal backend, in tmux, through tessivar form edit.
find_program(TSV_CONTROLS_TMUX tmux)
if(TSV_CONTROLS_TMUX AND TARGET tessivar_forms_terminal AND TARGET tessivar_term_core AND EXISTS ${CMAKE_SOURCE_DIR}/tools/tessivar/CMakeLists.txt)
  set(tsv_term_tests ${CMAKE_CURRENT_SOURCE_DIR}/../platform/forms/backends/terminal/tests)
  tessivar_test(controls_page_terminal_test
    SOURCES ${controls_tests}/page_terminal_test.cpp ${tsv_term_tests}/tmux_screen.cpp
    LIBS tessivar_term_core
    LABELS "controls;terminal")
  target_include_directories(controls_page_terminal_test PRIVATE ${tsv_term_tests})
  target_compile_definitions(controls_page_terminal_test PRIVATE
    TSV_TMUX_PATH="${TSV_CONTROLS_TMUX}"
    TESSIVAR_COMMAND="$<TARGET_FILE:tessivar>"
    DORVASEL_PATH="$<TARGET_FILE:Dorvasel>")
  add_dependencies(controls_page_terminal_test tessivar Dorvasel tessivar_forms_terminal)
endif()

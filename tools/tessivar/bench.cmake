# tessivar bench: steps SQLite itself for the bare minimum, upper-cases and
# collates with ICU, fills lists with the forms runtime, and creates the
# engine through the registry (it never links the engine library). The Qt
# figures come from a module of their own, loaded only by the process that
# measures them, so the command never loads Qt otherwise.
find_package(SQLite3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(PostgreSQL REQUIRED)
target_link_libraries(tessivar PRIVATE tessivar_engine_interface tessivar_forms SQLite::SQLite3 ICU::uc ICU::i18n
  PostgreSQL::PostgreSQL)

set(tessivar_bench_qt_file "")
if(TESSIVAR_BUILD_QT AND TARGET tessivar_dialogs)
  find_package(Qt6 QUIET COMPONENTS Widgets)
  if(Qt6Widgets_FOUND)
    add_library(tessivar_bench_qt MODULE ${CMAKE_CURRENT_LIST_DIR}/bench_qt/bench_qt.cpp)
    set_target_properties(tessivar_bench_qt PROPERTIES
      PREFIX "lib" AUTOMOC OFF CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(tessivar_bench_qt PRIVATE Qt6::Widgets tessivar_dialogs tessivar_forms)
    tessivar_target(tessivar_bench_qt)
    tessivar_install_library(tessivar_bench_qt)
    add_dependencies(tessivar tessivar_bench_qt)
    set(tessivar_bench_qt_file "$<TARGET_FILE_NAME:tessivar_bench_qt>")
    if(TARGET tessivar_forms_qt)
      add_dependencies(tessivar_bench_qt tessivar_forms_qt)
    endif()
  endif()
endif()

# The libraries measured are found beside the kit's runtime library, in the
# build tree and installed; the build tree keeps the tables in its own cache.
target_compile_definitions(tessivar PRIVATE
  TESSIVAR_BENCH_ENGINE_FILE="$<$<TARGET_EXISTS:Tessivar>:$<TARGET_FILE_NAME:Tessivar>>"
  TESSIVAR_BENCH_DATA_FILE="$<TARGET_FILE_NAME:tessivar_data>"
  TESSIVAR_BENCH_QT_FILE="${tessivar_bench_qt_file}"
  TESSIVAR_BENCH_CACHE="${CMAKE_BINARY_DIR}/bench-cache")

# The benchmark's test: a small run prints a well-formed table and JSON.
if(TARGET Tessivar)
  tessivar_test(tessivar_bench_command_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/bench_command_test.cpp
    LABELS bench
    ENVIRONMENT "LC_ALL=C.UTF-8")
  target_compile_definitions(tessivar_bench_command_test PRIVATE TESSIVAR_COMMAND="$<TARGET_FILE:tessivar>")
  add_dependencies(tessivar_bench_command_test tessivar Tessivar tessivar_data tessivar_forms_scripted)
endif()

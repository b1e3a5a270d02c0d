# The engine's benchmark: searches over large SQLite tables beside the bare
# minimum of the same work, with times, ratios and peak memory printed.
find_package(SQLite3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
add_executable(engine_bench ${CMAKE_CURRENT_SOURCE_DIR}/bench/engine_bench.cpp)
target_link_libraries(engine_bench PRIVATE
  tessivar_engine_interface tessivar_data tessivar_forms SQLite::SQLite3 ICU::uc ICU::i18n ${CMAKE_DL_LIBS})
target_compile_definitions(engine_bench PRIVATE
  TESSIVAR_ENGINE_PATH="$<TARGET_FILE:Tessivar>"
  TESSIVAR_DATA_PATH="$<TARGET_FILE:tessivar_data>")
add_dependencies(engine_bench Tessivar tessivar_data tessivar_forms_scripted)
tessivar_target(engine_bench)

# The criterion builder against the recordset's grammar under libFuzzer
# (sanitizer builds with clang only). Included from engine/CMakeLists.txt.
tessivar_fuzzer(engine_criterion_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/criterion_fuzzer.cpp
  LIBS tessivar_engine_core tessivar_data_core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)

# The criterion parser under libFuzzer (sanitizer builds with clang only).
tessivar_fuzzer(data_criterion_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/criterion_fuzzer.cpp
  LIBS tessivar_data_core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)

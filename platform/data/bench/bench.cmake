# Benchmarks of the data layer: programs that print figures, not tests.
add_executable(data_recordset_bench ${CMAKE_CURRENT_SOURCE_DIR}/bench/recordset_bench.cpp)
tessivar_target(data_recordset_bench)
target_link_libraries(data_recordset_bench PRIVATE tessivar_data SQLite::SQLite3)
# The store's private read settings, to measure one connection beside slices.
target_include_directories(data_recordset_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)

# Benchmark driver for bench/mp3.sh: one conversion through the block graph.
add_executable(mp3_bench ${CMAKE_SOURCE_DIR}/bench/mp3_bench.cpp)
target_link_libraries(mp3_bench PRIVATE drelvox)

# Benchmark drivers: every bench/<name>_bench.cpp becomes a program of that
# name, linked against the library. Built by the target `bench_drivers`
# (bench/run asks for it), not by every build: the tests need none of them.
# The drivers run their chains with the tests' direct chain, which the
# library does not carry.
file(GLOB BENCH_DRIVERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_bench.cpp)
add_custom_target(bench_drivers)
foreach(driver ${BENCH_DRIVERS})
  get_filename_component(driver_name ${driver} NAME_WE)
  add_executable(${driver_name} EXCLUDE_FROM_ALL ${driver}
    ${CMAKE_SOURCE_DIR}/tests/support/DirectChain.cpp)
  target_include_directories(${driver_name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(bench_drivers ${driver_name})
  target_link_libraries(${driver_name} PRIVATE drelvox)
  # The AAC and WMA drivers load the FFmpeg module from beside the library.
  add_dependencies(${driver_name} drelvox_ffmpeg)
endforeach()

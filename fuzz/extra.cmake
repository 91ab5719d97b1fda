# Coverage-guided fuzzing of the decoders with libFuzzer (clang only):
#   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DDRELVOX_FUZZ=ON
# fuzz/run.sh does this, makes seed files and runs every harness.
option(DRELVOX_FUZZ "Build the libFuzzer decoder harnesses (clang only)" OFF)

if(DRELVOX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "DRELVOX_FUZZ needs clang; the fuzz harnesses are not built")
  else()
    set(DRELVOX_FUZZ_SANITIZERS address,undefined)
    # The library carries the coverage hooks and the sanitizer checks; every
    # program that links it brings the sanitizer runtimes along.
    target_compile_options(drelvox PRIVATE
      -fsanitize=fuzzer-no-link,${DRELVOX_FUZZ_SANITIZERS}
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(drelvox PUBLIC -fsanitize=${DRELVOX_FUZZ_SANITIZERS})

    foreach(decoder wav mp3 ogg aac m4a wma)
      add_executable(fuzz_${decoder} ${CMAKE_CURRENT_LIST_DIR}/FuzzDecoders.cpp)
      target_compile_definitions(fuzz_${decoder} PRIVATE DRELVOX_FUZZ_EXTENSION=".${decoder}")
      target_compile_options(fuzz_${decoder} PRIVATE
        -fsanitize=fuzzer,${DRELVOX_FUZZ_SANITIZERS}
        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
      target_link_options(fuzz_${decoder} PRIVATE -fsanitize=fuzzer,${DRELVOX_FUZZ_SANITIZERS})
      target_link_libraries(fuzz_${decoder} PRIVATE drelvox)
    endforeach()
  endif()
endif()

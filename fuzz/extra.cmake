# Coverage-guided fuzzing of the decoders with libFuzzer (clang only):
#   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DDRELVOX_FUZZ=ON
# fuzz/run.sh does this, makes seed files and runs every harness.
option(DRELVOX_FUZZ "Build the libFuzzer decoder harnesses (clang only)" OFF)

# The decoder harnesses run their chain with the tests' direct chain; the
# library does not carry it.
set(direct_chain ${CMAKE_SOURCE_DIR}/tests/support/DirectChain.cpp)

# The harness's file name and reading: wavx is the WAV decoder read as the
# command reads, sniff an input under a name of no format.
function(drelvox_fuzz_reading target harness)
  if(harness STREQUAL "wavx")
    target_compile_definitions(${target} PRIVATE DRELVOX_FUZZ_EXTENSION=".wav" DRELVOX_FUZZ_EXTENDED)
  elseif(harness STREQUAL "sniff")
    target_compile_definitions(${target} PRIVATE DRELVOX_FUZZ_EXTENSION=".xyz" DRELVOX_FUZZ_EXTENDED)
  elseif(harness STREQUAL "mp3x")
    # MP3 read as the command reads it: through libmpg123.
    target_compile_definitions(${target} PRIVATE DRELVOX_FUZZ_EXTENSION=".mp3" DRELVOX_FUZZ_EXTENDED)
  elseif(harness STREQUAL "flac" OR harness STREQUAL "opus")
    # Outputs of ours that only the extended reading reads back.
    target_compile_definitions(${target} PRIVATE DRELVOX_FUZZ_EXTENSION=".${harness}" DRELVOX_FUZZ_EXTENDED)
  else()
    target_compile_definitions(${target} PRIVATE DRELVOX_FUZZ_EXTENSION=".${harness}")
  endif()
endfunction()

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
    # So is the FFmpeg module the MP4 and WMA harnesses reach.
    target_compile_options(drelvox_ffmpeg PRIVATE
      -fsanitize=fuzzer-no-link,${DRELVOX_FUZZ_SANITIZERS}
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

    foreach(decoder wav mp3 mp3x ogg aac m4a wma amr wavx sniff flac opus)
      add_executable(fuzz_${decoder} ${CMAKE_CURRENT_LIST_DIR}/FuzzDecoders.cpp ${direct_chain})
      drelvox_fuzz_reading(fuzz_${decoder} ${decoder})
      target_include_directories(fuzz_${decoder} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
      target_compile_options(fuzz_${decoder} PRIVATE
        -fsanitize=fuzzer,${DRELVOX_FUZZ_SANITIZERS}
        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
      target_link_options(fuzz_${decoder} PRIVATE -fsanitize=fuzzer,${DRELVOX_FUZZ_SANITIZERS})
      target_link_libraries(fuzz_${decoder} PRIVATE drelvox)
      add_dependencies(fuzz_${decoder} drelvox_ffmpeg)
    endforeach()
    # The tag reading ahead of a conversion and `drelvox info`.
    add_executable(fuzz_tags ${CMAKE_CURRENT_LIST_DIR}/FuzzTags.cpp)
    target_compile_options(fuzz_tags PRIVATE
      -fsanitize=fuzzer,${DRELVOX_FUZZ_SANITIZERS}
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(fuzz_tags PRIVATE -fsanitize=fuzzer,${DRELVOX_FUZZ_SANITIZERS})
    target_link_libraries(fuzz_tags PRIVATE drelvox)
    # An MP4's edit list is read through the FFmpeg module.
    add_dependencies(fuzz_tags drelvox_ffmpeg)
    # The tags each writer puts into its own header, rendered and read back.
    # The ASF header the attributes go into is made in the FFmpeg module's
    # runtime: its one source comes along.
    add_executable(fuzz_tagwrite ${CMAKE_CURRENT_LIST_DIR}/FuzzTagWrite.cpp
      ${CMAKE_SOURCE_DIR}/wmruntime/AsfHeaderAttributes.cpp)
    target_compile_options(fuzz_tagwrite PRIVATE
      -fsanitize=fuzzer,${DRELVOX_FUZZ_SANITIZERS}
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(fuzz_tagwrite PRIVATE -fsanitize=fuzzer,${DRELVOX_FUZZ_SANITIZERS})
    target_link_libraries(fuzz_tagwrite PRIVATE drelvox drelvox_codecs)
  endif()
endif()

# Without libFuzzer (the test builds, with gcc): each harness as a short
# unguided run over the seeds and their mutations, a ctest case of a few
# seconds (FuzzSmoke.<harness>); the seeds are made once by
# FuzzSmoke.seeds.
if(DRELVOX_TESTS AND NOT DRELVOX_FUZZ AND NOT DRELVOX_TSAN)
  enable_testing()
  set(smoke_seeds ${CMAKE_BINARY_DIR}/fuzz-seeds)
  add_test(NAME FuzzSmoke.seeds COMMAND ${CMAKE_CURRENT_LIST_DIR}/make-seeds.sh ${smoke_seeds})
  set_tests_properties(FuzzSmoke.seeds PROPERTIES FIXTURES_SETUP fuzz_seeds)
  foreach(harness wav mp3 mp3x ogg aac m4a wma amr wavx sniff flac opus smaf tags tagwrite)
    if(harness STREQUAL "smaf")
      add_executable(fuzz_smoke_${harness} ${CMAKE_CURRENT_LIST_DIR}/FuzzWscCnv.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SmokeDriver.cpp)
    elseif(harness STREQUAL "tags")
      add_executable(fuzz_smoke_${harness} ${CMAKE_CURRENT_LIST_DIR}/FuzzTags.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SmokeDriver.cpp)
    elseif(harness STREQUAL "tagwrite")
      add_executable(fuzz_smoke_${harness} ${CMAKE_CURRENT_LIST_DIR}/FuzzTagWrite.cpp
        ${CMAKE_SOURCE_DIR}/wmruntime/AsfHeaderAttributes.cpp ${CMAKE_CURRENT_LIST_DIR}/SmokeDriver.cpp)
      target_link_libraries(fuzz_smoke_${harness} PRIVATE drelvox_codecs)
    else()
      add_executable(fuzz_smoke_${harness} ${CMAKE_CURRENT_LIST_DIR}/FuzzDecoders.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SmokeDriver.cpp ${direct_chain})
      drelvox_fuzz_reading(fuzz_smoke_${harness} ${harness})
      target_include_directories(fuzz_smoke_${harness} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    endif()
    target_link_libraries(fuzz_smoke_${harness} PRIVATE drelvox)
    add_dependencies(fuzz_smoke_${harness} drelvox_ffmpeg)
    add_test(NAME FuzzSmoke.${harness}
      COMMAND sh -c "exec \"$0\" 3 \"$1\"/*" $<TARGET_FILE:fuzz_smoke_${harness}> ${smoke_seeds}/${harness})
    set_tests_properties(FuzzSmoke.${harness} PROPERTIES FIXTURES_REQUIRED fuzz_seeds
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
  endforeach()
endif()

# Our stand-ins for the two SMAF conversion libraries the MMF encoder loads
# from the control's folder: ELF shared libraries under their Windows file
# names. Only their own entry points are exported.
foreach(standin wscma5 CnvMA5SMAF)
  add_library(${standin} MODULE)
  set_target_properties(${standin} PROPERTIES
    PREFIX "" SUFFIX ".dll" OUTPUT_NAME ${standin}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${standin} PRIVATE ${CMAKE_SOURCE_DIR})
endforeach()
# It finds CnvMA5SMAF.dll beside itself with the platform's library loading.
if(WIN32)
  set(smaf_loader ${CMAKE_SOURCE_DIR}/platform/win32/DynamicLibrary.cpp)
else()
  set(smaf_loader ${CMAKE_SOURCE_DIR}/platform/posix/DynamicLibrary.cpp)
endif()
target_sources(wscma5 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/WscCnv.cpp ${smaf_loader}
  ${CMAKE_SOURCE_DIR}/platform/DynamicLibrary.cpp)
target_link_libraries(wscma5 PRIVATE ${CMAKE_DL_LIBS})
target_sources(CnvMA5SMAF PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SmafWriter.cpp)
# The control looks for them beside itself, so every build of it brings them.
add_dependencies(drelvox wscma5 CnvMA5SMAF)

# libFuzzer harness for the two libraries (fuzz/run.sh ... smaf): they are
# instrumented like the control's library when fuzzing.
if(DRELVOX_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  foreach(standin wscma5 CnvMA5SMAF)
    target_compile_options(${standin} PRIVATE
      -fsanitize=fuzzer-no-link,${DRELVOX_FUZZ_SANITIZERS}
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  endforeach()
  add_executable(fuzz_smaf ${CMAKE_SOURCE_DIR}/fuzz/FuzzWscCnv.cpp)
  target_compile_options(fuzz_smaf PRIVATE -fsanitize=fuzzer,${DRELVOX_FUZZ_SANITIZERS}
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fuzz_smaf PRIVATE -fsanitize=fuzzer,${DRELVOX_FUZZ_SANITIZERS})
  target_link_libraries(fuzz_smaf PRIVATE drelvox)
endif()

# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the -posix
# compilers: their threads back std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DRELVOX_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${DRELVOX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DRELVOX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DRELVOX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DRELVOX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs the build runs (test discovery) start through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

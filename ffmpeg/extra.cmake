# The codecs that need FFmpeg: here the fallback decoder and the MP4 reader
# and writer, in wmruntime/ our Windows Media runtime. On Linux they form
# libdrelvox-ffmpeg.so, which the control loads from its own folder the first
# time a job or probe needs it (platform/FfmpegModule.h), so that the library
# and the command link no FFmpeg at all. The Windows build links FFmpeg
# statically into its one DLL and calls the entry points directly.
file(GLOB ffmpeg_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp
  ${CMAKE_SOURCE_DIR}/wmruntime/*.cpp)
if(WIN32)
  target_sources(drelvox_objects PRIVATE ${ffmpeg_sources})
  target_compile_definitions(drelvox_objects PUBLIC DRELVOX_FFMPEG_LINKED)
  return()
endif()

add_library(drelvox_ffmpeg MODULE ${ffmpeg_sources})
set_target_properties(drelvox_ffmpeg PROPERTIES OUTPUT_NAME drelvox-ffmpeg
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# What the module's classes build on (the COM basics, file access, the
# codecs' interfaces) comes from the library that loads it.
target_link_libraries(drelvox_ffmpeg PRIVATE drelvox PkgConfig::FFMPEG)
# The module sits beside the library, so every program that runs the
# library from the build folder brings it along.
add_dependencies(drelvox_cli drelvox_ffmpeg)

# Installation as a Debian library: the versioned control library with the
# SMAF stand-ins and the FFmpeg module beside it (it loads them from its own
# folder), the public
# headers, pkg-config and CMake package files, the command with its man page
# and bash completion; and `cpack -G DEB` for a .deb of all of it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DRELVOX_SOVERSION 1)
set_target_properties(drelvox PROPERTIES VERSION ${DRELVOX_VERSION} SOVERSION ${DRELVOX_SOVERSION})
target_compile_features(drelvox PUBLIC cxx_std_20)

# The command finds the library relative to itself, wherever the prefix is.
file(RELATIVE_PATH bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
set_target_properties(drelvox_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")

install(TARGETS drelvox EXPORT DrelvoxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/drelvox)
install(TARGETS wscma5 CnvMA5SMAF drelvox_ffmpeg LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS drelvox_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# What a host needs: the control's C++ surface, the COM-style types it
# speaks in and the message pump its thread runs. Keep this closed under
# #include: the install test builds a host from these alone.
set(DRELVOX_PUBLIC_HEADERS
  control/CVarnelle.h control/CProxy_IVarnelleEvents.h platform/ComTypes.h
  control/OwnedBstr.h control/CWorkerLock.h control/FunctionEventSink.h control/SinkDispatch.h
  control/SinkList.h control/VarnelleMemberList.h
  engine/ResultCode.h job/EncoderSettings.h
  platform/ComBase.h platform/PlatformTypes.h platform/WaveFormat.h platform/Messaging.h)
foreach(header ${DRELVOX_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/drelvox/${folder})
endforeach()

set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Drelvox)
install(EXPORT DrelvoxTargets NAMESPACE Drelvox:: DESTINATION ${cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DrelvoxConfig.cmake.in
  ${CMAKE_BINARY_DIR}/DrelvoxConfig.cmake INSTALL_DESTINATION ${cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/DrelvoxConfigVersion.cmake
  VERSION ${DRELVOX_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/DrelvoxConfig.cmake ${CMAKE_BINARY_DIR}/DrelvoxConfigVersion.cmake
  DESTINATION ${cmake_dir})

# The .pc file names its prefix relative to itself, so an install into any
# prefix (a package's staging folder, a test's temporary one) is right.
file(RELATIVE_PATH pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/drelvox.pc.in ${CMAKE_BINARY_DIR}/drelvox.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/drelvox.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The man page is the command's own help, every subcommand's included, as
# help2man lays it out; made at build time, so it never drifts from the help.
find_program(HELP2MAN help2man REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/drelvox.1 ${CMAKE_BINARY_DIR}/drelvox.1.gz
  COMMAND ${CMAKE_COMMAND} -DCOMMAND=$<TARGET_FILE:drelvox_cli> -DHELP2MAN=${HELP2MAN}
    -DOUTPUT=${CMAKE_BINARY_DIR}/drelvox.1 -P ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
  DEPENDS drelvox_cli wscma5 CnvMA5SMAF drelvox_ffmpeg ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
  COMMENT "Writing the drelvox(1) man page from the command's help")
add_custom_target(drelvox_man ALL DEPENDS ${CMAKE_BINARY_DIR}/drelvox.1)
install(FILES ${CMAKE_BINARY_DIR}/drelvox.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/drelvox.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME drelvox)

set(CPACK_PACKAGE_NAME drelvox)
set(CPACK_PACKAGE_VERSION ${DRELVOX_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "In-process audio conversion and playback component")
set(CPACK_PACKAGE_DESCRIPTION
  "A control object that converts between WAV, MP3, Ogg Vorbis, AAC/MP4, AMR-NB, MMF and WMA and plays audio files, with the drelvox command that drives it, its headers, and pkg-config and CMake package files.")
set(CPACK_PACKAGE_CONTACT "Drelvox developers <drelvox@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The dependencies are whatever Debian packages hold the libraries the
# binaries link (the codecs, FFmpeg, ALSA), as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ALSA is loaded at the first playback rather than linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libasound2)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)

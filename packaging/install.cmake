# Installation as Debian lays a library out: the versioned control library,
# with the libraries it loads at run time (the FFmpeg module and the SMAF
# stand-ins, which bear Windows names) in a private folder of its own under
# the library folder; the public headers, pkg-config and CMake package files;
# the command with its man page and bash completion; the Python package. Each
# part is a component, and `cpack -G DEB` makes one package of each.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DRELVOX_SOVERSION 1)
set_target_properties(drelvox PROPERTIES VERSION ${DRELVOX_VERSION} SOVERSION ${DRELVOX_SOVERSION})
target_compile_features(drelvox PUBLIC cxx_std_20)

# The library finds this folder from its own (platform::RuntimeLibraryDirectory).
set(private_libdir ${CMAKE_INSTALL_LIBDIR}/drelvox)
# Debian's folder for Python 3 packages of every minor version.
set(DRELVOX_PYTHON_DIR lib/python3/dist-packages CACHE STRING
  "Where the Python package is installed, relative to the prefix")
set(python_dir ${DRELVOX_PYTHON_DIR})
if(IS_ABSOLUTE "${python_dir}")
  message(FATAL_ERROR "DRELVOX_PYTHON_DIR must be relative to the install prefix")
endif()

# Programs find the library relative to themselves, wherever the prefix is;
# in the system's library folder the loader finds it alone, and Debian wants
# no run paths there.
list(FIND CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" system_libdir)
if(system_libdir LESS 0)
  file(RELATIVE_PATH bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(drelvox_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
endif()

install(TARGETS drelvox EXPORT DrelvoxTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/drelvox)
install(TARGETS wscma5 CnvMA5SMAF drelvox_ffmpeg
  LIBRARY DESTINATION ${private_libdir} COMPONENT Runtime)
install(TARGETS drelvox_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Command)

# What a host needs: the control's C++ surface, the COM-style types it
# speaks in and the message pump its thread runs. Keep this closed under
# #include: the install test builds a host from these alone.
set(DRELVOX_PUBLIC_HEADERS
  control/CVarnelle.h control/CProxy_IVarnelleEvents.h platform/ComTypes.h
  control/OwnedBstr.h control/CWorkerLock.h control/FunctionEventSink.h control/SinkDispatch.h
  control/SinkList.h control/VarnelleMemberList.h
  engine/ResultCode.h engine/Status.h job/EncoderSettings.h tags/TagSet.h tags/TagReader.h
  platform/ComBase.h platform/PlatformTypes.h platform/WaveFormat.h platform/Messaging.h)
foreach(header ${DRELVOX_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/drelvox/${folder} COMPONENT Development)
endforeach()

set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Drelvox)
install(EXPORT DrelvoxTargets NAMESPACE Drelvox:: DESTINATION ${cmake_dir} COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DrelvoxConfig.cmake.in
  ${CMAKE_BINARY_DIR}/DrelvoxConfig.cmake INSTALL_DESTINATION ${cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/DrelvoxConfigVersion.cmake
  VERSION ${DRELVOX_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/DrelvoxConfig.cmake ${CMAKE_BINARY_DIR}/DrelvoxConfigVersion.cmake
  DESTINATION ${cmake_dir} COMPONENT Development)

# The .pc file names its prefix relative to itself, so an install into any
# prefix (a package's staging folder, a test's temporary one) is right.
file(RELATIVE_PATH pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/drelvox.pc.in ${CMAKE_BINARY_DIR}/drelvox.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/drelvox.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)

# The man page is the command's own help, every subcommand's included, as
# help2man lays it out; made at build time, so it never drifts from the help.
find_program(HELP2MAN help2man REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/drelvox.1 ${CMAKE_BINARY_DIR}/drelvox.1.gz
  COMMAND ${CMAKE_COMMAND} -DCOMMAND=$<TARGET_FILE:drelvox_cli> -DHELP2MAN=${HELP2MAN}
    -DOUTPUT=${CMAKE_BINARY_DIR}/drelvox.1 -P ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
  DEPENDS drelvox_cli wscma5 CnvMA5SMAF drelvox_ffmpeg ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
  COMMENT "Writing the drelvox(1) man page from the command's help")
add_custom_target(drelvox_man ALL DEPENDS ${CMAKE_BINARY_DIR}/drelvox.1)
install(FILES ${CMAKE_BINARY_DIR}/drelvox.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT Command)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/drelvox.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME drelvox COMPONENT Command)

# The Python package: its modules and its two native halves. `_api` links
# the installed library (found as the command finds it).
if(TARGET drelvox_api)
  if(system_libdir LESS 0)
    file(RELATIVE_PATH python_to_lib "/${python_dir}/drelvox" "/${CMAKE_INSTALL_LIBDIR}")
    set_target_properties(drelvox_api PROPERTIES INSTALL_RPATH "$ORIGIN/${python_to_lib}")
  else()
    set_target_properties(drelvox_api PROPERTIES INSTALL_RPATH "")
  endif()
  install(TARGETS drelvox_api drelvox_python LIBRARY DESTINATION ${python_dir}/drelvox
    COMPONENT Python)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/python/drelvox/ DESTINATION ${python_dir}/drelvox
    COMPONENT Python FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
endif()

# Every package carries the project's copyright file and the Debian
# changelog, compressed as Debian's tools do (no name, no time stamp).
set(changelog ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
set(debian_dir ${CMAKE_CURRENT_LIST_DIR}/debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debian_dir}/changelog)
execute_process(COMMAND gzip -9nc ${debian_dir}/changelog OUTPUT_FILE ${changelog}
  COMMAND_ERROR_IS_FATAL ANY)
set(debian_packages Runtime libdrelvox1 Development libdrelvox-dev Command drelvox Python python3-drelvox)
set(deb_components)
while(debian_packages)
  list(POP_FRONT debian_packages component package)
  if(component STREQUAL "Python" AND NOT TARGET drelvox_api)
    continue()
  endif()
  list(APPEND deb_components ${component})
  install(FILES ${debian_dir}/copyright ${changelog}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
endwhile()

set(CPACK_PACKAGE_NAME drelvox)
set(CPACK_PACKAGE_VERSION ${DRELVOX_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "Drelvox developers <drelvox@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${deb_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The dependencies on other packages are whatever Debian packages hold the
# libraries the binaries link (the codecs, TagLib, FFmpeg), as dpkg-shlibdeps finds
# them; ours on each other are exact, as the command and the Python module
# build on the library's inner parts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library the other packages link is found in the build folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
set(same_library "libdrelvox1 (= ${DRELVOX_VERSION}-1)")
set(summary "audio conversion and playback component")
set(about "Drelvox is an in-process control that converts between WAV, MP3, Ogg\nVorbis, AAC/MP4, AMR-NB, MMF (SMAF) and WMA and plays audio files.\n\n")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# ALSA is loaded at the first playback rather than linked.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS libasound2)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The loader's cache is refreshed by dpkg's trigger (CPack's own postinst
# calls ldconfig too, which is harmless).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${debian_dir}/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${summary} - library\n${about}This package holds the shared library, with the FFmpeg module and the\nSMAF libraries it loads at run time.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${same_library}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "${summary} - development files\n${about}This package holds the C++20 headers of the control and its\npkg-config and CMake package files.")
set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_COMMAND_PACKAGE_DEPENDS "${same_library}")
set(CPACK_DEBIAN_COMMAND_DESCRIPTION "${summary} - command\n${about}This package holds the drelvox command, which converts, plays and\ninspects audio files through the control, with its manual page and bash\ncompletion.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
execute_process(COMMAND ${PYTHON_EXECUTABLE} -c "import sys; print(f'{sys.version_info[0]}.{sys.version_info[1]}')"
  OUTPUT_VARIABLE python_version OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^3\\.([0-9]+)$" "\\1" python_minor "${python_version}")
math(EXPR python_next "${python_minor} + 1")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "${same_library}, python3 (>= ${python_version}), python3 (<< 3.${python_next})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS python3-distributed)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "${summary} - Python 3 package\n${about}This package holds the Python module drelvox: convert(), info(), play()\nand convert_many() with exceptions, and the COM-style scripting host.")
include(CPack)

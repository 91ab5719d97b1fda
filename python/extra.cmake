# The Python scripting host: the package `drelvox` (python/drelvox) with its
# native half `_host`, for Debian's Python 3 and pybind11, in
# <build>/python. Its tests run under pytest as one CTest test.
if(NOT DEFINED PYTHON_EXECUTABLE)
  set(PYTHON_EXECUTABLE /usr/bin/python3)
endif()
find_package(pybind11 CONFIG QUIET)
if(NOT pybind11_FOUND)
  message(STATUS "pybind11 not found: the Python host is not built")
  return()
endif()

# The host side of our platform layer (registry, strings): compiled in, as
# the host must not link the server it loads.
pybind11_add_module(drelvox_python MODULE
  ${CMAKE_SOURCE_DIR}/python/HostModule.cpp
  ${CMAKE_SOURCE_DIR}/platform/Registry.cpp
  ${CMAKE_SOURCE_DIR}/platform/FileAccess.cpp
  ${CMAKE_SOURCE_DIR}/platform/posix/FileAccess.cpp
  ${CMAKE_SOURCE_DIR}/platform/WideText.cpp
  ${CMAKE_SOURCE_DIR}/platform/ComTypes.cpp
  ${CMAKE_SOURCE_DIR}/control/Guids.cpp)
target_include_directories(drelvox_python PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(drelvox_python PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(drelvox_python PROPERTIES
  OUTPUT_NAME _host
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python/drelvox)
add_dependencies(drelvox_python drelvox drelvox_cli)

# `_api`: the control driven directly, in this process, through its C++
# surface and the command's job code. It finds libdrelvox beside itself in
# a wheel (setup.py copies this build's module and library), and two folders
# up in a build; installed by CMake, see packaging/install.cmake.
pybind11_add_module(drelvox_api MODULE
  ${CMAKE_SOURCE_DIR}/python/ApiModule.cpp
  ${CMAKE_SOURCE_DIR}/python/PlaybackSession.cpp)
target_include_directories(drelvox_api PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(drelvox_api PRIVATE drelvox_cli_objects drelvox)
set_target_properties(drelvox_api PROPERTIES
  OUTPUT_NAME _api
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python/drelvox
  BUILD_RPATH "$ORIGIN;$ORIGIN/../..")
add_dependencies(drelvox_api wscma5 CnvMA5SMAF drelvox_ffmpeg)

# The package's Python files, copied beside the native modules.
file(GLOB python_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/python/drelvox/*.py
  ${CMAKE_SOURCE_DIR}/python/drelvox/py.typed)
foreach(source ${python_sources})
  get_filename_component(name ${source} NAME)
  configure_file(${source} ${CMAKE_BINARY_DIR}/python/drelvox/${name} COPYONLY)
endforeach()

if(DRELVOX_TESTS)
  # A sanitized library loaded into Debian's (uninstrumented) python needs
  # the sanitizer's runtime first in the process.
  set(python_env "PYTHONPATH=${CMAKE_BINARY_DIR}/python" "DRELVOX_BUILD=${CMAKE_BINARY_DIR}"
                 "PYTHONDONTWRITEBYTECODE=1")
  if(DRELVOX_SANITIZE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
      OUTPUT_VARIABLE cxx_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    # The interpreter's own allocations outlive it by design: no leak report.
    # The C++ runtime preloaded too: the sanitizer's throw interceptor finds
    # the real one only if it is there from the start (python links none).
    list(APPEND python_env "LD_PRELOAD=${asan_runtime}:${cxx_runtime}" "ASAN_OPTIONS=detect_leaks=0")
  elseif(DRELVOX_TSAN)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libtsan.so
      OUTPUT_VARIABLE tsan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND python_env "LD_PRELOAD=${tsan_runtime}")
  endif()
  add_test(NAME PythonHost
    COMMAND ${PYTHON_EXECUTABLE} -m pytest -q -p no:cacheprovider ${CMAKE_SOURCE_DIR}/python/tests)
  # 5: pytest collected nothing (its own filters); reported as skipped.
  set_tests_properties(PythonHost PROPERTIES ENVIRONMENT "${python_env}" SKIP_RETURN_CODE 5
    TIMEOUT 300)
endif()

# The Windows build of the control is a COM server DLL: its Windows-only
# sources, the type library widl compiles from Drelvox.idl, the resources
# (that library, the icons, the toolbox bitmap, the registration script, the
# message window's dialog, the name) and the exports by name.
if(WIN32)
  # The sources go where the library's objects are made (the DLL and the
  # static library the command and the tests link share them); the exports
  # and the resources are the DLL's.
  file(GLOB control_win32_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/win32/*.cpp)
  if(TARGET drelvox_objects)
    target_sources(drelvox_objects PRIVATE ${control_win32_sources})
  else()
    target_sources(drelvox PRIVATE ${control_win32_sources})
  endif()
  target_sources(drelvox PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Drelvox.def)
  target_link_libraries(drelvox PRIVATE oleaut32 ole32 uuid advapi32)

  # widl comes with Wine's tools; stdole2.tlb (where IDispatch lives) and
  # oaidl.idl with Wine and its headers.
  find_program(DRELVOX_WIDL NAMES widl REQUIRED)
  find_path(DRELVOX_STDOLE_DIR stdole2.tlb NO_CMAKE_FIND_ROOT_PATH
    PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows
          /usr/lib64/wine/x86_64-windows)
  find_path(DRELVOX_WINE_IDL_DIR oaidl.idl NO_CMAKE_FIND_ROOT_PATH
    PATHS /usr/include/wine/wine/windows /usr/include/wine/windows
          /usr/${DRELVOX_MINGW_TRIPLET}/include /usr/x86_64-w64-mingw32/include)
  if(NOT DRELVOX_STDOLE_DIR OR NOT DRELVOX_WINE_IDL_DIR)
    message(FATAL_ERROR "stdole2.tlb or oaidl.idl not found: install wine64 and wine64-tools")
  endif()
  set(drelvox_tlb ${CMAKE_CURRENT_BINARY_DIR}/Drelvox.tlb)
  add_custom_command(OUTPUT ${drelvox_tlb}
    COMMAND ${DRELVOX_WIDL} -m64 -t -I ${DRELVOX_WINE_IDL_DIR} -L ${DRELVOX_STDOLE_DIR}
            -o ${drelvox_tlb} ${CMAKE_CURRENT_LIST_DIR}/Drelvox.idl
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Drelvox.idl
    COMMENT "Compiling the type library")

  # windres finds the files the script names in its include folders.
  find_program(DRELVOX_WINDRES NAMES ${CMAKE_RC_COMPILER} ${DRELVOX_MINGW_TRIPLET}-windres
    x86_64-w64-mingw32-windres windres REQUIRED)
  set(drelvox_resources ${CMAKE_CURRENT_BINARY_DIR}/DrelvoxResources.o)
  add_custom_command(OUTPUT ${drelvox_resources}
    COMMAND ${DRELVOX_WINDRES} -I ${CMAKE_CURRENT_LIST_DIR} -I ${CMAKE_CURRENT_BINARY_DIR}
            -i ${CMAKE_CURRENT_LIST_DIR}/Drelvox.rc -o ${drelvox_resources}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Drelvox.rc ${drelvox_tlb}
            ${CMAKE_CURRENT_LIST_DIR}/Varnelle.ico ${CMAKE_CURRENT_LIST_DIR}/Varnelle.bmp
            ${CMAKE_CURRENT_LIST_DIR}/Varnelle.rgs
    COMMENT "Compiling the resources")
  target_sources(drelvox PRIVATE ${drelvox_resources})
endif()

# The small host that shows the events under Wine (tests/windows/check.sh);
# a .cc file, so the test suite's glob of *.cpp leaves it out.
# It calls the dual interface early-bound too, through the header widl
# writes from the same IDL.
if(WIN32)
  set(drelvox_idl_header ${CMAKE_CURRENT_BINARY_DIR}/idl/Drelvox_h.h)
  add_custom_command(OUTPUT ${drelvox_idl_header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/idl
    COMMAND ${DRELVOX_WIDL} -m64 -h -I ${DRELVOX_WINE_IDL_DIR} -o ${drelvox_idl_header}
            ${CMAKE_CURRENT_LIST_DIR}/Drelvox.idl
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Drelvox.idl
    COMMENT "Writing the type library's C++ header")
  add_executable(drelvox_event_host ${CMAKE_SOURCE_DIR}/tests/windows/EventHost.cc
    ${drelvox_idl_header})
  target_include_directories(drelvox_event_host PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/idl)
  target_link_libraries(drelvox_event_host PRIVATE ole32 oleaut32 uuid gdi32)
endif()

# Tests of what gets installed: they run the install rules into temporary
# prefixes, so they need the man page built with the tests.
add_dependencies(drelvox_tests drelvox_man)
set(packaging_tests ${CMAKE_SOURCE_DIR}/tests/packaging)
# A host built against a sanitized library needs the sanitizer's runtime too.
set(host_flags "")
if(DRELVOX_SANITIZE)
  set(host_flags "-fsanitize=address,undefined")
endif()
foreach(build_with cmake pkg-config)
  add_test(NAME Install.HostBuildsAndConvertsWith-${build_with}
    COMMAND bash ${packaging_tests}/InstallTest.sh ${CMAKE_BINARY_DIR} ${build_with})
  set_tests_properties(Install.HostBuildsAndConvertsWith-${build_with} PROPERTIES
    ENVIRONMENT "HOST_FLAGS=${host_flags}" TIMEOUT 300)
endforeach()
# The .deb packages from a Release build of their own under the build
# folder, kept there so that a rerun only rebuilds what changed.
add_test(NAME Install.DebianPackages
  COMMAND bash ${packaging_tests}/DebianPackageTest.sh ${CMAKE_BINARY_DIR})
# The longest tests: started first, so that the rest fill the other cores
# around them instead of leaving one core to them at the end.
# The two Release builds take each other's objects from ccache when they
# run one after the other.
set_tests_properties(Install.DebianPackages PROPERTIES TIMEOUT 1800 COST 1000
  RESOURCE_LOCK release_build)
add_test(NAME Install.BashCompletion
  COMMAND bash ${packaging_tests}/CompletionTest.sh $<TARGET_FILE:drelvox_cli>)
# pip builds the package from a copy of the tree (a Release build of its own,
# with no sanitizer), so it takes a while. Debian's python: its setuptools,
# wheel and build are what the package builds with.
add_test(NAME Install.PythonPackage
  COMMAND bash ${packaging_tests}/PythonInstallTest.sh ${PYTHON_EXECUTABLE})
set_tests_properties(Install.PythonPackage PROPERTIES TIMEOUT 1800 COST 1000
  RESOURCE_LOCK release_build)

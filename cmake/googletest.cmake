# GoogleTest for the tests: an installed one (Debian package libgtest-dev)
# when there is one, otherwise GoogleTest's sources (Debian package
# googletest puts them in /usr/src/googletest), built inside this build and
# installed nowhere. With neither, the tools still build, configure says
# what to do, and ctest --no-tests=error fails for want of tests.
find_package(GTest QUIET)
if(TARGET GTest::gtest_main)
  return()
endif()
set(SONABIND_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH
    "GoogleTest sources, built when no installed GoogleTest is found")
if(EXISTS "${SONABIND_GOOGLETEST_SOURCES}/CMakeLists.txt")
  set(INSTALL_GTEST OFF CACHE BOOL "Install nothing of GoogleTest" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "The tests need no GoogleMock" FORCE)
  add_subdirectory("${SONABIND_GOOGLETEST_SOURCES}"
                   "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  message(STATUS "GoogleTest: built from ${SONABIND_GOOGLETEST_SOURCES}")
else()
  # One unwrapped line on standard error.
  message(NOTICE "GoogleTest not found, so no tests are built: "
    "apt-get install -y googletest (or libgtest-dev), or configure with "
    "-DSONABIND_BUILD_TESTS=OFF to build the tools alone")
endif()

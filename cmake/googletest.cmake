# GoogleTest for the tests. On a cross build, or when SUITE_GTEST_SOURCE names a source tree, it
# is built here for the target from its sources (Debian ships them in /usr/src/googletest). A
# native build uses the installed package, else a pinned release fetched once into the build
# when the machine is online, else it leaves the tests out with a note: the programs and the
# demo do not need them. SUITE_TESTS_READY says whether the tests are configured (scripts/test
# reads it from the cache).
set(SUITE_GTEST_URL "https://github.com/google/googletest/archive/refs/tags/v1.14.0.tar.gz"
    CACHE STRING "Where GoogleTest is fetched from when it is not installed")
set(SUITE_GTEST_SHA256 "8ad598c73ad796e0d8280b082cebd82a630d73e73cd3c70057938a6501bba5d7"
    CACHE STRING "SHA-256 of the GoogleTest archive")
set(SUITE_TESTS_READY OFF CACHE INTERNAL "The tests are configured")

if(CMAKE_CROSSCOMPILING AND NOT SUITE_GTEST_SOURCE)
  set(SUITE_GTEST_SOURCE /usr/src/googletest)
endif()
if(NOT SUITE_GTEST_SOURCE)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND AND SUITE_FETCH_GTEST)
    # The download is tried here, with a short timeout, so that an offline machine gets a note
    # instead of a failed configure; the archive's contents are then built like a source tree.
    set(_suite_archive "${CMAKE_BINARY_DIR}/_deps/googletest.tar.gz")
    set(_suite_have "")
    if(EXISTS "${_suite_archive}")
      file(SHA256 "${_suite_archive}" _suite_have)
    endif()
    if(NOT _suite_have STREQUAL SUITE_GTEST_SHA256)
      message(STATUS "Fetching GoogleTest from ${SUITE_GTEST_URL}")
      file(DOWNLOAD "${SUITE_GTEST_URL}" "${_suite_archive}" STATUS _suite_got TIMEOUT 120
           INACTIVITY_TIMEOUT 15)
      list(GET _suite_got 0 _suite_code)
      list(GET _suite_got 1 _suite_why)
      if(_suite_code EQUAL 0)
        file(SHA256 "${_suite_archive}" _suite_have)
        set(_suite_why "its SHA-256 is ${_suite_have}, not the pinned one")
      endif()
      if(NOT _suite_have STREQUAL SUITE_GTEST_SHA256)
        message(STATUS "GoogleTest not fetched: ${_suite_why}")
        file(REMOVE "${_suite_archive}")
      endif()
    endif()
    if(EXISTS "${_suite_archive}")
      set(_suite_unpacked "${CMAKE_BINARY_DIR}/_deps/googletest-${SUITE_GTEST_SHA256}")
      if(NOT EXISTS "${_suite_unpacked}/CMakeLists.txt")
        file(ARCHIVE_EXTRACT INPUT "${_suite_archive}" DESTINATION "${_suite_unpacked}.tmp")
        file(GLOB _suite_top "${_suite_unpacked}.tmp/*")
        file(RENAME "${_suite_top}" "${_suite_unpacked}")
        file(REMOVE_RECURSE "${_suite_unpacked}.tmp")
      endif()
      set(SUITE_GTEST_SOURCE "${_suite_unpacked}")
    endif()
  endif()
endif()

if(SUITE_GTEST_SOURCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${SUITE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Its own code is not held to our warning flags.
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  # GoogleTest's own build names its targets GTest::gtest and GTest::gtest_main too.
  foreach(t gtest gtest_main)
    if(NOT TARGET GTest::${t})
      add_library(GTest::${t} ALIAS ${t})
    endif()
  endforeach()
  set(GTest_FOUND ON)
endif()
if(GTest_FOUND)
  set(SUITE_TESTS_READY ON CACHE INTERNAL "The tests are configured")
else()
  message(STATUS "Tests left out: GoogleTest is not installed (Debian: apt-get install libgtest-dev) and could not be fetched")
endif()

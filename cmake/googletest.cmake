# GoogleTest for the tests: the installed package on a native build; on a cross build, or when
# SUITE_GTEST_SOURCE names a source tree, built here for the target from its sources (Debian
# ships them in /usr/src/googletest).
if(CMAKE_CROSSCOMPILING AND NOT SUITE_GTEST_SOURCE)
  set(SUITE_GTEST_SOURCE /usr/src/googletest)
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
else()
  find_package(GTest REQUIRED)
endif()

# The Windows package's install layout: `cpack` in a mingw-w64 build folder (scripts/package --windows) makes
# stationsuite-<version>-win64.zip, one folder that a user unzips anywhere and runs from a command
# prompt: the four programs (linked statically, so no DLL goes with them), the manual pages as
# HTML (rendered at build time with groff where it is installed, else the page sources), the
# README with the accuracy report it links, the examples and the copyright file.
set(CMAKE_INSTALL_BINDIR .)
set(CMAKE_INSTALL_DOCDIR .)

find_program(SUITE_GROFF groff)
set(suite_pages mapconv gridwin postconv xyzconv)
if(SUITE_GROFF)
  set(suite_manual)
  foreach(page ${suite_pages})
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/manual/${page}.html
      COMMAND ${CMAKE_COMMAND} -DGROFF=${SUITE_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/man/${page}.1
              -DOUT=${CMAKE_BINARY_DIR}/manual/${page}.html -P ${CMAKE_CURRENT_LIST_DIR}/render_page.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 ${CMAKE_CURRENT_LIST_DIR}/render_page.cmake
      COMMENT "Rendering the manual page ${page}(1) as HTML" VERBATIM)
    list(APPEND suite_manual ${CMAKE_BINARY_DIR}/manual/${page}.html)
  endforeach()
  add_custom_target(manual_html ALL DEPENDS ${suite_manual})
  install(FILES ${suite_manual} DESTINATION manual)
else()
  message(STATUS "groff not found: the Windows package holds the manual page sources")
  foreach(page ${suite_pages})
    install(FILES ${PROJECT_SOURCE_DIR}/man/${page}.1 DESTINATION manual)
  endforeach()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME COPYRIGHT.txt)


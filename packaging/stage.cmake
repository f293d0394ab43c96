# Run by cpack after the install into its staging folder and before the packing. Compresses the
# manual pages (gzip -9n: without the name and time stamp, so that the same page gives the same
# bytes) and gives each package, under its own documentation folder, the copyright file and the
# compressed changelog that Debian's tools look for.
find_program(suite_gzip gzip REQUIRED)
find_program(suite_objcopy objcopy)
set(packaging "${CPACK_SUITE_PACKAGING_DIR}")
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

# The staged tree of each package (the folder that becomes the install prefix) and its name: a
# .deb of each component where there are several (root/<component>/usr), else one tree.
set(trees)
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER "${component}" upper)
    if(IS_DIRECTORY "${root}/${component}" AND CPACK_DEBIAN_${upper}_PACKAGE_NAME)
      list(APPEND trees "${root}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}" "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
    endif()
  endforeach()
  if(NOT trees)
    list(APPEND trees "${root}${CPACK_PACKAGING_INSTALL_PREFIX}" "${CPACK_PACKAGE_NAME}")
  endif()
else()
  list(APPEND trees "${root}" "${CPACK_PACKAGE_NAME}")
endif()

while(trees)
  list(POP_FRONT trees tree package)
  if(NOT IS_DIRECTORY "${tree}/share")
    message(FATAL_ERROR "packaging/stage.cmake: no staged tree ${tree} for the package ${package}")
  endif()
  # The compiler's version notes (.comment) are of no use in an installed program: stripped,
  # as Debian's own packages are.
  if(suite_objcopy)
    file(GLOB_RECURSE binaries "${tree}/bin/*" "${tree}/lib/*.so")
    foreach(binary IN LISTS binaries)
      execute_process(COMMAND "${suite_objcopy}" --remove-section=.comment "${binary}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
  file(GLOB pages "${tree}/share/man/man*/*")
  foreach(page IN LISTS pages)
    if(NOT page MATCHES "\\.gz$")
      execute_process(COMMAND "${suite_gzip}" -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
  set(doc "${tree}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY_FILE "${packaging}/copyright" "${doc}/copyright")
  execute_process(COMMAND "${suite_gzip}" -9n -c "${packaging}/changelog" OUTPUT_FILE "${doc}/changelog.gz"
                  COMMAND_ERROR_IS_FATAL ANY)
endwhile()

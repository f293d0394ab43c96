# Read by cpack once for each package generator. The .tar.gz holds the programs, their pages and
# the documentation, as the main .deb does, without the GDAL plugin (install component gdal),
# which belongs in GDAL's plugin folder and has a .deb of its own.
if(CPACK_GENERATOR STREQUAL "TGZ")
  string(REPLACE ";ALL;" ";Unspecified;" CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_INSTALL_CMAKE_PROJECTS}")
endif()

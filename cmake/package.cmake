# The packages `cpack` makes from the install rules: a Debian package on
# Linux, a ZIP of the one-folder layout on Windows (run windeployqt on that
# folder before packing it, see docs/install.md).
set(CPACK_PACKAGE_NAME kestrin-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrin tools")
set(CPACK_PACKAGE_CONTACT "Kestrin tools maintainers <kestrin-tools@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop tools for the Kestrin GPS receiver")
# Debian shows each line of it as it stands: keep them short.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Kestrin_Bdecoder decodes the receiver's binary output, charts its\n"
       "tracking channels and logs its measurement records. Kestrin_Configurator\n"
       "sends the receiver its command sentences and shows its status sentences.\n"
       "Command-line tools decode captures, play the receiver on serial ports\n"
       "and measure its time to first fix over cold- and warm-start campaigns.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kestrin-tools-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  # Installs where the build was configured to (./run package: /usr), which
  # is also where the desktop entries point.
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kestrin-tools_<version>_<arch>.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  # The Qt runtime packages are found by dpkg-shlibdeps from the programs'
  # linked libraries. Qt's xcb and offscreen plugins and PNG reading come
  # with libqt6gui6, so nothing loaded at run time needs listing by hand.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)

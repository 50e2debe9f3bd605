# The packages `cpack` makes from the install rules: a Debian package on
# Linux, a ZIP of the one-folder layout on Windows (run windeployqt on that
# folder before packing it, see docs/install.md).
set(CPACK_PACKAGE_NAME kestrin-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrin tools")
set(CPACK_PACKAGE_CONTACT "${KESTRIN_CONTACT}")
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
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_PACKAGE_FILE_NAME kestrin-tools-${PROJECT_VERSION}-win64)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_generator.cmake)
  # The NSIS code below reaches the installer as written here.
  set(CPACK_VERBATIM_VARIABLES ON)
  # The installer (NSIS): the same folder, a Start-menu entry for each window
  # with the icon and started in that folder (where the windows find
  # Icon.png), the command-line tools on the PATH if the user asks, an entry
  # in Apps, all users or only the current one (cmake/nsis_template.cmake).
  set(CPACK_PACKAGE_INSTALL_DIRECTORY "Kestrin Tools")
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Kestrin Tools")
  set(CPACK_NSIS_PACKAGE_NAME "Kestrin Tools ${PROJECT_VERSION}")
  set(CPACK_NSIS_DISPLAY_NAME "Kestrin Tools ${PROJECT_VERSION}")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_MODIFY_PATH ON)
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/kestrin.ico)
  set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/packaging/windows/kestrin.ico)
  set(CPACK_NSIS_INSTALLED_ICON_NAME kestrin.ico)
  set(CPACK_NSIS_DEFINES "!define MUI_STARTMENUPAGE_DEFAULTFOLDER \"Kestrin Tools\"")
  set(CPACK_NSIS_MENU_LINKS README-Windows.txt "Kestrin Tools readme")
  set(kestrin_shortcuts
      "Kestrin_Bdecoder|Kestrin Binary Messages Decoder"
      "Kestrin_Configurator|Kestrin Configurator")
  set(CPACK_NSIS_CREATE_ICONS_EXTRA "  SetOutPath \"$INSTDIR\"\n")
  set(CPACK_NSIS_DELETE_ICONS_EXTRA "")
  foreach(s ${kestrin_shortcuts})
    string(REPLACE "|" ";" s "${s}")
    list(GET s 0 program)
    list(GET s 1 title)
    string(APPEND CPACK_NSIS_CREATE_ICONS_EXTRA
           "  CreateShortCut \"$SMPROGRAMS\\$STARTMENU_FOLDER\\${title}.lnk\" "
           "\"$INSTDIR\\${program}.exe\" \"\" \"$INSTDIR\\kestrin.ico\"\n")
    string(APPEND CPACK_NSIS_DELETE_ICONS_EXTRA
           "  Delete \"$SMPROGRAMS\\$MUI_TEMP\\${title}.lnk\"\n")
  endforeach()
  include(${CMAKE_CURRENT_LIST_DIR}/nsis_template.cmake)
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

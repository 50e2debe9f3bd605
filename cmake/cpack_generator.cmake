# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE): the
# installer is named kestrin-tools-<version>-win64-setup.exe beside the ZIP.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()

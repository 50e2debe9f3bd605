# What `cmake --install` puts where. Included once, at the end of the
# top-level CMakeLists.txt, so that every program target already exists.
include(GNUInstallDirs)

# Who answers for the packages (the Debian package, the written offer).
set(KESTRIN_CONTACT "Kestrin tools maintainers <kestrin-tools@localhost>")

# The windows read "Icon.png" from their working directory. On Linux it sits
# in the data folder that the desktop entries start them in; on Windows
# everything shares one folder, the one Explorer starts a program in.
if(WIN32)
  set(kestrin_bin_dir .)
  set(kestrin_data_dir .)
  set(kestrin_doc_dir doc)
else()
  set(kestrin_bin_dir ${CMAKE_INSTALL_BINDIR})
  set(kestrin_data_dir ${CMAKE_INSTALL_DATADIR}/kestrin)
  set(kestrin_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kestrin-tools)
endif()

# Every program this build makes; one that a build leaves out (no Qt, a tool
# not there yet) is skipped.
set(kestrin_programs)
foreach(program Kestrin_Bdecoder Kestrin_Configurator kestrin_decode kestrin_sim kestrin_report
                kestrin_config kestrin_ttff kestrin_hub kestrin_archive)
  if(TARGET ${program})
    list(APPEND kestrin_programs ${program})
  endif()
endforeach()
if(kestrin_programs)
  install(TARGETS ${kestrin_programs} RUNTIME DESTINATION ${kestrin_bin_dir})
endif()

# README.md links to docs/NAME; installed, the documents share its folder,
# so its links are written as they are found there.
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/README.md\" readme)
  string(REPLACE \"](docs/\" \"](\" readme \"\${readme}\")
  string(REPLACE \"[docs/\" \"[\" readme \"\${readme}\")
  file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${kestrin_doc_dir}/README.md\" \"\${readme}\")")
if(EXISTS ${PROJECT_SOURCE_DIR}/docs)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${kestrin_doc_dir})
endif()

if(TARGET Kestrin_Bdecoder OR TARGET Kestrin_Configurator)
  install(FILES ${PROJECT_SOURCE_DIR}/Icon.png DESTINATION ${kestrin_data_dir})
endif()

if(WIN32)
  # What a Windows user opens first, and the icon of the installer's
  # shortcuts (the programs carry none: the windows read Icon.png).
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README-Windows.txt
                 ${PROJECT_BINARY_DIR}/packaging/README-Windows.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/README-Windows.txt
                ${PROJECT_SOURCE_DIR}/packaging/windows/kestrin.ico DESTINATION .)
endif()

if(NOT WIN32)
  # The menu icon, from the same 64 x 64 image.
  install(FILES ${PROJECT_SOURCE_DIR}/Icon.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME kestrin-tools.png)
  # A desktop entry needs absolute paths. They are written at install time,
  # from the prefix the install really uses (`cmake --install --prefix`,
  # CPack's staging), not the one the build was configured with.
  foreach(window Kestrin_Bdecoder Kestrin_Configurator)
    if(NOT TARGET ${window})
      continue()
    endif()
    string(TOLOWER ${window} entry)
    string(REPLACE "_" "-" entry ${entry})
    set(entry_in ${PROJECT_SOURCE_DIR}/packaging/${entry}.desktop.in)
    set(entry_out ${PROJECT_BINARY_DIR}/packaging/${entry}.desktop)
    install(CODE "
      set(KESTRIN_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${kestrin_bin_dir}/${window}\")
      set(KESTRIN_DATA_DIR \"\${CMAKE_INSTALL_PREFIX}/${kestrin_data_dir}\")
      configure_file(\"${entry_in}\" \"${entry_out}\" @ONLY)")
    install(FILES ${entry_out} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  endforeach()
endif()

# On Windows the Qt libraries and plugins go next to the programs, where
# windeployqt puts them; $ENV{DESTDIR} for CPack's staging of the ZIP.
if(WIN32 AND KESTRIN_WITH_QT)
  # The MQTT client's DLLs (Paho C, C++ and OpenSSL) come from its package's
  # bin folder.
  set(kestrin_paho_bin)
  set(kestrin_paho_licences)
  # Found again here: an imported target is seen only below the folder that
  # found it (common/), and this runs at the top.
  find_package(PahoMqttCpp QUIET)
  if(TARGET PahoMqttCpp::paho-mqttpp3)
    get_target_property(paho_dll PahoMqttCpp::paho-mqttpp3 IMPORTED_LOCATION_RELEASE)
    if(paho_dll)
      get_filename_component(kestrin_paho_bin "${paho_dll}" DIRECTORY)
      # Its licence texts (Paho C and C++, OpenSSL) lie beside, in LICENSES.
      get_filename_component(kestrin_paho_licences "${kestrin_paho_bin}/../LICENSES" ABSOLUTE)
    endif()
  endif()
  find_program(KESTRIN_WINDEPLOYQT windeployqt HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
  set(qt_programs)
  foreach(program ${kestrin_programs})
    list(APPEND qt_programs "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${program}.exe")
  endforeach()
  if(KESTRIN_WINDEPLOYQT)
    string(REPLACE ";" "\" \"" qt_programs "${qt_programs}")
    install(CODE "
      execute_process(COMMAND \"${KESTRIN_WINDEPLOYQT}\" --release --no-translations
                              --compiler-runtime \"${qt_programs}\" COMMAND_ERROR_IS_FATAL ANY)")
  elseif(MINGW AND CMAKE_OBJDUMP)
    # A cross build from a Qt without windeployqt: the same placing, by hand.
    set(deployed)
    foreach(program ${kestrin_programs})
      list(APPEND deployed "${program}.exe")
    endforeach()
    # The versions the third-party notice names (cmake/third_party.cmake).
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "#include <_mingw.h>"
                    COMMAND ${CMAKE_CXX_COMPILER} -dM -E -x c++ -
                    OUTPUT_VARIABLE mingw_macros ERROR_QUIET)
    set(mingw_version)
    foreach(part MAJOR MINOR BUGFIX)
      string(REGEX MATCH "__MINGW64_VERSION_${part} ([0-9]+)" found "${mingw_macros}")
      list(APPEND mingw_version "${CMAKE_MATCH_1}")
    endforeach()
    list(JOIN mingw_version "." mingw_version)
    install(CODE "
      set(kestrin_licence_roots \"${QT6_INSTALL_PREFIX}/LICENSES;${kestrin_paho_licences}\")
      set(kestrin_versions \"project=${PROJECT_VERSION};qt=${Qt6_VERSION};gcc=${CMAKE_CXX_COMPILER_VERSION};mingw=${mingw_version}\")
      set(kestrin_contact \"${KESTRIN_CONTACT}\")
      set(kestrin_packaging_dir \"${PROJECT_SOURCE_DIR}/packaging/windows\")
      set(kestrin_deploy_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
      set(kestrin_deploy_programs \"${deployed}\")
      set(kestrin_qt_bin \"${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}\")
      set(kestrin_qt_plugins \"${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}\")
      set(kestrin_other_bins \"${kestrin_paho_bin}\")
      set(kestrin_objdump \"${CMAKE_OBJDUMP}\")
      include(\"${PROJECT_SOURCE_DIR}/cmake/deploy_qt.cmake\")")
  else()
    message(WARNING "windeployqt not found: the installed folder will lack the Qt DLLs")
  endif()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)

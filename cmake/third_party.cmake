# Install step on Windows, after cmake/deploy_qt.cmake has placed the DLLs:
# each library shipped beside the programs gets its licence texts (from the
# LICENSES folder of the SDK it came from) and a line in
# THIRD-PARTY-NOTICES.txt with its version; WRITTEN-OFFER.txt offers the
# source the LGPL asks for. A DLL without a row below stops the install:
# nothing is shipped unannounced.
#
# Set by the caller: kestrin_deploy_dir, kestrin_deployed (the DLLs, lower
# case, plugins as "platforms/qwindows.dll"), kestrin_licence_roots (the
# LICENSES folders of the SDKs), kestrin_versions ("qt=6.4.2;gcc=12.2.0;...")
# and kestrin_packaging_dir (packaging/windows of the source).

# DLL | library | version key | licence (SPDX) | licence folders under LICENSES
set(kestrin_third_party
  "qt6core.dll|Qt 6 (Core, Gui, Widgets)|qt|LGPL-3.0-only|qtbase"
  "qt6gui.dll|Qt 6 (Core, Gui, Widgets)|qt|LGPL-3.0-only|qtbase"
  "qt6widgets.dll|Qt 6 (Core, Gui, Widgets)|qt|LGPL-3.0-only|qtbase"
  "platforms/qwindows.dll|Qt 6 (Core, Gui, Widgets)|qt|LGPL-3.0-only|qtbase"
  "styles/qwindowsvistastyle.dll|Qt 6 (Core, Gui, Widgets)|qt|LGPL-3.0-only|qtbase"
  "qt6network.dll|Qt 6 Network|qt|LGPL-3.0-only|qtbase"
  "tls/qschannelbackend.dll|Qt 6 Network|qt|LGPL-3.0-only|qtbase"
  "qt6serialport.dll|Qt 6 Serial Port|qt|LGPL-3.0-only|qtserialport"
  "qt6websockets.dll|Qt 6 WebSockets|qt|LGPL-3.0-only|qtwebsockets"
  "qt6httpserver.dll|Qt 6 HTTP Server|qt|GPL-3.0-only|qthttpserver"
  "libstdc++-6.dll|GCC runtime libraries (libstdc++, libgcc)|gcc|GPL-3.0-or-later WITH GCC-exception-3.1|mingw-w64"
  "libgcc_s_seh-1.dll|GCC runtime libraries (libstdc++, libgcc)|gcc|GPL-3.0-or-later WITH GCC-exception-3.1|mingw-w64"
  "libwinpthread-1.dll|MinGW-w64 winpthreads|mingw|MIT AND BSD-3-Clause|mingw-w64"
  "libpaho-mqtt3as.dll|Eclipse Paho MQTT C|paho_c|EPL-2.0 OR BSD-3-Clause (EDL-1.0)|paho.mqtt.c"
  "libpaho-mqtt3a.dll|Eclipse Paho MQTT C|paho_c|EPL-2.0 OR BSD-3-Clause (EDL-1.0)|paho.mqtt.c"
  "libpaho-mqtt3cs.dll|Eclipse Paho MQTT C|paho_c|EPL-2.0 OR BSD-3-Clause (EDL-1.0)|paho.mqtt.c"
  "libpaho-mqtt3c.dll|Eclipse Paho MQTT C|paho_c|EPL-2.0 OR BSD-3-Clause (EDL-1.0)|paho.mqtt.c"
  "libpaho-mqttpp3.dll|Eclipse Paho MQTT C++|paho_cpp|EPL-1.0 OR BSD-3-Clause (EDL-1.0)|paho.mqtt.cpp"
  "libssl-3-x64.dll|OpenSSL|openssl|Apache-2.0|openssl"
  "libcrypto-3-x64.dll|OpenSSL|openssl|Apache-2.0|openssl"
)
# The versions the SDKs in ../shared/toolchains hold where the build cannot
# read them (the caller's kestrin_versions win).
set(kestrin_version_paho_c 1.3.12)
set(kestrin_version_paho_cpp 1.2.0)
set(kestrin_version_openssl 3.0.20)
foreach(pair ${kestrin_versions})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 key)
  list(GET pair 1 value)
  set(kestrin_version_${key} "${value}")
endforeach()

set(libraries)
foreach(dll ${kestrin_deployed})
  set(row)
  foreach(r ${kestrin_third_party})
    string(REPLACE "|" ";" fields "${r}")
    list(GET fields 0 name)
    if(name STREQUAL dll)
      set(row "${fields}")
    endif()
  endforeach()
  if(NOT row)
    message(FATAL_ERROR "third-party: ${dll} ships without a notice: add it to cmake/third_party.cmake")
  endif()
  list(GET row 1 library)
  list(GET row 2 key)
  list(GET row 3 licence)
  list(GET row 4 folder)
  string(MAKE_C_IDENTIFIER "${library}" id)
  if(NOT id IN_LIST libraries)
    list(APPEND libraries ${id})
    set(name_${id} "${library}")
    set(version_${id} "${kestrin_version_${key}}")
    set(licence_${id} "${licence}")
    set(folder_${id} "${folder}")
    set(files_${id})
  endif()
  get_filename_component(file "${dll}" NAME)
  list(APPEND files_${id} "${file}")
endforeach()

set(notices "Kestrin tools ${kestrin_version_project} for 64-bit Windows: third-party software
===================================================================

The programs in this folder (Kestrin_Bdecoder.exe, Kestrin_Configurator.exe
and the kestrin_*.exe command-line tools) are the Kestrin tools' own. The
DLLs beside them are the work of others, shipped unchanged and linked
dynamically, under the licences named below. The full licence texts are in
the folder LICENSES, one subfolder per source package. WRITTEN-OFFER.txt
says how to get the source code of these libraries.
")
foreach(id ${libraries})
  list(JOIN files_${id} ", " files)
  string(APPEND notices "
${name_${id}}, version ${version_${id}}
    files:    ${files}
    licence:  ${licence_${id}}
    texts:    LICENSES\\${folder_${id}}\\
")
  set(found FALSE)
  foreach(root ${kestrin_licence_roots})
    if(IS_DIRECTORY "${root}/${folder_${id}}")
      file(COPY "${root}/${folder_${id}}" DESTINATION "${kestrin_deploy_dir}/LICENSES")
      set(found TRUE)
      break()
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "third-party: no licence folder ${folder_${id}} in ${kestrin_licence_roots}")
  endif()
endforeach()
string(APPEND notices "
Parts built into the Qt libraries (Qt's own 3rdparty code): zlib (Zlib),
libpng (libpng-2.0), FreeType (FTL: portions of this software are copyright
(C) The FreeType Project, www.freetype.org; all rights reserved), HarfBuzz
(MIT), PCRE2 (BSD-3-Clause), double-conversion (BSD-3-Clause). Their texts
are among LICENSES\\qtbase\\.

The GCC runtime's licence refers to the GNU GPL version 3, whose text is
LICENSES\\mingw-w64\\GPL-3.0.txt; its Runtime Library Exception is in
LICENSES\\mingw-w64\\gcc-runtime.copyright.
")
string(REPLACE "\n" "\r\n" notices "${notices}")  # Notepad's line end
file(WRITE "${kestrin_deploy_dir}/THIRD-PARTY-NOTICES.txt" "${notices}")
# The GPL text the GCC runtime's copyright file points to (a Debian path).
if(IS_DIRECTORY "${kestrin_deploy_dir}/LICENSES/mingw-w64")
  foreach(root ${kestrin_licence_roots})
    if(EXISTS "${root}/qtbase/GPL-3.0-only.txt")
      configure_file("${root}/qtbase/GPL-3.0-only.txt"
                     "${kestrin_deploy_dir}/LICENSES/mingw-w64/GPL-3.0.txt" COPYONLY)
      break()
    endif()
  endforeach()
endif()
configure_file("${kestrin_packaging_dir}/WRITTEN-OFFER.txt.in"
               "${kestrin_deploy_dir}/WRITTEN-OFFER.txt" @ONLY NEWLINE_STYLE CRLF)
message(STATUS "third-party: notices for ${libraries}")

# Windows install step where Qt's windeployqt is not at hand (a MinGW cross
# build): puts beside the programs in the installed folder what they load,
# where windeployqt would: the Qt DLLs and the compiler's runtime DLLs they
# link (read from their import tables with objdump, followed through the
# DLLs themselves), the platform plugin and the native style in their
# subfolders. A DLL that is in neither Qt's bin folder nor the system is an
# error, not a folder that fails on the user's machine.
#
cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST) in install scripts too

# Set by the caller (cmake/install.cmake): kestrin_deploy_dir,
# kestrin_deploy_programs, kestrin_qt_bin, kestrin_qt_plugins, kestrin_objdump,
# kestrin_other_bins (folders of other libraries' DLLs: the MQTT client's).

# Loaded at run time by name, not linked: windeployqt's choice for a
# Widgets program, without translations.
set(plugins platforms/qwindows.dll styles/qwindowsvistastyle.dll)

# What Windows itself provides (System32); case-insensitive.
set(system_dlls advapi32 authz comctl32 comdlg32 d3d11 d3d12 d3d9 dwmapi dwrite dxgi gdi32
    imm32 kernel32 msvcrt netapi32 ole32 oleaut32 setupapi shell32 shcore shlwapi user32
    userenv uxtheme version winmm ws2_32 mswsock wtsapi32 mpr cfgmgr32 ntdll bcrypt crypt32 d2d1
    api-ms-win-core-synch-l1-2-0 api-ms-win-core-winrt-l1-1-0
    api-ms-win-core-winrt-string-l1-1-0 dxva2 rpcrt4 winspool secur32 iphlpapi)

function(kestrin_dll_imports file out)
  execute_process(COMMAND "${kestrin_objdump}" -p "${file}" OUTPUT_VARIABLE dump
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "deploy: objdump cannot read ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
  set(names)
  foreach(line ${lines})
    string(REGEX REPLACE "DLL Name: " "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

set(todo)
foreach(p ${kestrin_deploy_programs})
  list(APPEND todo "${kestrin_deploy_dir}/${p}")
endforeach()
foreach(p ${plugins})
  get_filename_component(sub "${p}" DIRECTORY)
  file(COPY "${kestrin_qt_plugins}/${p}" DESTINATION "${kestrin_deploy_dir}/${sub}")
  list(APPEND todo "${kestrin_deploy_dir}/${p}")
endforeach()

set(done)
while(todo)
  list(POP_FRONT todo file)
  kestrin_dll_imports("${file}" imports)
  foreach(dll ${imports})
    string(TOLOWER "${dll}" lower)
    string(REGEX REPLACE "\\.dll$" "" stem "${lower}")
    if(lower IN_LIST done OR stem IN_LIST system_dlls)
      continue()
    endif()
    list(APPEND done "${lower}")
    set(found)
    foreach(bin "${kestrin_qt_bin}" ${kestrin_other_bins})
      if(NOT found AND EXISTS "${bin}/${dll}")
        set(found "${bin}/${dll}")
      endif()
    endforeach()
    if(found)
      file(COPY "${found}" DESTINATION "${kestrin_deploy_dir}")
      list(APPEND todo "${kestrin_deploy_dir}/${dll}")
    else()
      message(FATAL_ERROR "deploy: ${file} needs ${dll}, which is neither Qt's, the MQTT "
                          "client's nor the system's")
    endif()
  endforeach()
endwhile()
list(SORT done)
message(STATUS "deploy: ${done}")
# Their licences and notices, when the caller says where the texts are.
if(kestrin_licence_roots)
  set(kestrin_deployed ${done})
  foreach(p ${plugins})
    string(TOLOWER "${p}" p)
    list(APPEND kestrin_deployed "${p}")
  endforeach()
  include("${CMAKE_CURRENT_LIST_DIR}/third_party.cmake")
endif()
cmake_policy(POP)

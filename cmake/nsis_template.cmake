# The installer's script: CPack's own NSIS template, made to install either
# for all users (Program Files, needs administrator rights) or for the
# current user alone (their own programs folder, no administrator rights),
# with NSIS's MultiUser.nsh. A user without administrator rights installs
# for themselves without being asked; an administrator chooses on a page, or
# with /AllUsers or /CurrentUser on the command line (with /S: silent). The
# uninstaller removes what the install it belongs to made. Each change below
# must find its place in CPack's template, so a CMake whose template differs
# fails here rather than building another installer.
set(kestrin_nsis_dir ${PROJECT_BINARY_DIR}/packaging/nsis)
file(READ "${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in" template)

function(kestrin_nsis_replace what with)
  string(FIND "${template}" "${what}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "nsis: CPack's NSIS template has no '${what}'")
  endif()
  string(REPLACE "${what}" "${with}" out "${template}")
  set(template "${out}" PARENT_SCOPE)
endfunction()

# Replaces what lies from first up to (not including) last.
function(kestrin_nsis_replace_span first last with)
  string(FIND "${template}" "${first}" a)
  if(a EQUAL -1)
    message(FATAL_ERROR "nsis: CPack's NSIS template has no '${first}'")
  endif()
  string(SUBSTRING "${template}" ${a} -1 rest)
  string(FIND "${rest}" "${last}" b)
  if(b EQUAL -1)
    message(FATAL_ERROR "nsis: CPack's NSIS template has no '${last}' after '${first}'")
  endif()
  string(SUBSTRING "${template}" 0 ${a} head)
  math(EXPR tail_at "${a} + ${b}")
  string(SUBSTRING "${template}" ${tail_at} -1 tail)
  set(template "${head}${with}${tail}" PARENT_SCOPE)
endfunction()

# MultiUser's command line uses StrFunc's StrStr, a function of the same name
# as the template's own: the template's is renamed.
kestrin_nsis_replace("Function \${un}StrStr" "Function \${un}CPackStrStr")
string(REPLACE "Call StrStr" "Call CPackStrStr" template "${template}")
string(REPLACE "Call un.StrStr" "Call un.CPackStrStr" template "${template}")
string(REPLACE "!insertmacro StrStr" "!insertmacro CPackStrStr" template "${template}")
string(REPLACE "!macro StrStr" "!macro CPackStrStr" template "${template}")
# A 64-bit installer, as the programs are: it runs where they run (Wine
# without its 32-bit part too) and sees the 64-bit registry and folders.
kestrin_nsis_replace("  ;Name and file\n" "  Target amd64-unicode\n\n  ;Name and file\n")
set(uninstall_key "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@")
kestrin_nsis_replace("  RequestExecutionLevel admin\n" "\
  !define MULTIUSER_EXECUTIONLEVEL Highest
  !define MULTIUSER_MUI
  !define MULTIUSER_INSTALLMODE_COMMANDLINE
  !define MULTIUSER_USE_PROGRAMFILES64
  !define MULTIUSER_INSTALLMODE_INSTDIR \"@CPACK_PACKAGE_INSTALL_DIRECTORY@\"
  ; An existing install decides the uninstaller's mode (and the default).
  !define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY \"${uninstall_key}\"
  !define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME \"UninstallString\"
  !include MultiUser.nsh
")
kestrin_nsis_replace("  !insertmacro MUI_PAGE_DIRECTORY\n"
                     "  !insertmacro MULTIUSER_PAGE_INSTALLMODE\n  !insertmacro MUI_PAGE_DIRECTORY\n")
# The installer: MultiUser picks the mode and its folder; a folder given
# with /D stays.
kestrin_nsis_replace_span("  StrCpy $SV_ALLUSERS \"JustMe\"\n" "  StrCmp \"@CPACK_NSIS_MODIFY_PATH@\"" "\
  StrCpy $R9 $INSTDIR
  !insertmacro MULTIUSER_INIT
  StrCmp $IS_DEFAULT_INSTALLDIR \"1\" +2
    StrCpy $INSTDIR $R9
  StrCpy $SV_ALLUSERS \"JustMe\"
  StrCmp $MultiUser.InstallMode \"AllUsers\" 0 +2
    StrCpy $SV_ALLUSERS \"AllUsers\"

")
# The vendor's key, empty once ours is gone, goes too: nothing stays behind.
kestrin_nsis_replace(
  "  DeleteRegKey /ifempty SHCTX \"Software\\@CPACK_PACKAGE_VENDOR@\\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@\"\n"
  "  DeleteRegKey /ifempty SHCTX \"Software\\@CPACK_PACKAGE_VENDOR@\\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@\"\n  DeleteRegKey /ifempty SHCTX \"Software\\@CPACK_PACKAGE_VENDOR@\"\n")
kestrin_nsis_replace_span("Function un.onInit\n" "FunctionEnd" "\
Function un.onInit
  !insertmacro MULTIUSER_UNINIT
")
file(WRITE "${kestrin_nsis_dir}/NSIS.template.in" "${template}")
configure_file("${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.InstallOptions.ini.in"
               "${kestrin_nsis_dir}/NSIS.InstallOptions.ini.in" COPYONLY)
set(CPACK_MODULE_PATH "${kestrin_nsis_dir}")

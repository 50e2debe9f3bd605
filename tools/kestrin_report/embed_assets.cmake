# Writes a C++ source that holds the installed dygraphs script and style as
# byte arrays, so every report carries them inline. Run at build time:
#   cmake -DJS=<dygraph.min.js> -DCSS=<dygraph.min.css> -DOUT=<file.cpp> -P embed_assets.cmake
foreach(input JS CSS)
  if(NOT EXISTS "${${input}}")
    message(FATAL_ERROR "${${input}} is missing: install the Debian package libjs-dygraphs "
                        "(or set KESTRIN_DYGRAPHS_DIR to a folder holding dygraph.min.js and dygraph.min.css)")
  endif()
endforeach()

# One array per file. The source-map comments go: a report is read offline.
function(embed input name result)
  file(READ "${input}" text)
  string(REGEX REPLACE "\n//# sourceMappingURL=[^\n]*" "" text "${text}")
  string(REGEX REPLACE "/\\*# sourceMappingURL=[^*]*\\*/" "" text "${text}")
  file(WRITE "${OUT}.tmp" "${text}")
  file(READ "${OUT}.tmp" hex HEX)
  file(REMOVE "${OUT}.tmp")
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  set(${result} "const unsigned char ${name}_bytes[] = {\n${bytes}};\nconst std::string_view ${name}(reinterpret_cast<const char*>(${name}_bytes), ${size});\n" PARENT_SCOPE)
endfunction()

embed("${JS}" dygraph_js js_part)
embed("${CSS}" dygraph_css css_part)
file(WRITE "${OUT}.new" "// Generated from the installed dygraphs package; do not edit.\n#include \"tools/kestrin_report/report_assets.h\"\n\nnamespace kestrin::report {\n\nnamespace {\n${js_part}${css_part}}  // namespace\n\nstd::string_view dygraph_script() { return dygraph_js; }\nstd::string_view dygraph_style() { return dygraph_css; }\n\n}  // namespace kestrin::report\n")
file(RENAME "${OUT}.new" "${OUT}")

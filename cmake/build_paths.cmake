# kestrin_build_paths(TARGET MACRO PATH [MACRO PATH ...])
# Gives the test program TARGET each PATH (generator expressions allowed,
# e.g. $<TARGET_FILE:kestrin_decode>) at run time rather than on its compile
# lines: the paths go into one generated file of TARGET's own, and MACRO
# (KESTRIN_DECODE_BIN) names the string there (decode_bin, declared in
# tests/common/build_paths.h). Only that small file differs between two
# clones' build folders; the test files compile alike and a compiler cache
# serves them to a clone in a new folder. Call it once per target.
function(kestrin_build_paths target)
  set(args ${ARGN})
  set(body "")
  while(args)
    list(POP_FRONT args macro path)
    string(REGEX REPLACE "^KESTRIN_" "" name "${macro}")
    string(TOLOWER "${name}" name)
    string(APPEND body "const char* const ${name} = R\"path(${path})path\";\n")
    target_compile_definitions(${target} PRIVATE ${macro}=kestrin_test::build_paths::${name})
  endwhile()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_build_paths.cpp)
  file(GENERATE OUTPUT ${file} CONTENT
    "// This build's paths for ${target}, made by CMake (cmake/build_paths.cmake).\n#include \"tests/common/build_paths.h\"\n\nnamespace kestrin_test::build_paths {\n\n${body}\n}  // namespace kestrin_test::build_paths\n")
  target_sources(${target} PRIVATE ${file})
  # It needs none of the test programs' precompiled headers, whose loading
  # alone takes a compiler seconds.
  set_source_files_properties(${file} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# kestrin_warnings(target): the project's warning set, errors when KESTRIN_WERROR is on.
# Beyond the usual sets: shadowed names, implicit narrowing and sign changes,
# and C-style casts, which hide the narrowing a byte parser must spell out.
function(kestrin_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8 $<$<BOOL:${KESTRIN_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                           -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
                           $<$<BOOL:${KESTRIN_WERROR}>:-Werror>)
  endif()
endfunction()

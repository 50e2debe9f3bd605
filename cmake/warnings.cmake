# kestrin_warnings(target): the project's warning set, errors when KESTRIN_WERROR is on.
function(kestrin_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8 $<$<BOOL:${KESTRIN_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                           $<$<BOOL:${KESTRIN_WERROR}>:-Werror>)
  endif()
endfunction()

# Settings for the shipped code only (ZOLMEN.exe, sealvault.dll and their
# libraries); stand-ins and tests keep the compiler's defaults.
function(zolmen_product_target target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  endif()
endfunction()

# Compiler launcher, linker and warning flags shared by every target.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

find_program(LLD_PROGRAM ld.lld)
if(LLD_PROGRAM)
  add_link_options(-fuse-ld=lld)
endif()

function(vantlecor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()

# A sanitizer build (scripts/test --sanitize): e.g. VANTLECOR_SANITIZE=address,undefined.
set(VANTLECOR_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined), empty for none")
if(VANTLECOR_SANITIZE)
  add_compile_options(-fsanitize=${VANTLECOR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${VANTLECOR_SANITIZE})
endif()

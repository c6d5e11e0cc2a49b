# Compiler settings shared by every target.
# Results and deterministic work charges depend on exact IEEE arithmetic: no
# contraction into fused multiply-adds, no fast-math, no host-specific code.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Linking: every test program links the whole engine archive, and mold (else lld)
# does that in half the time of the default linker. VIRNO_LINKER names another
# (a -fuse-ld= value) or "default".
set(VIRNO_LINKER "" CACHE STRING "Linker passed as -fuse-ld= (empty: mold or lld when available)")
include(CheckLinkerFlag)
if(VIRNO_LINKER STREQUAL "")
  foreach(ld mold lld)
    check_linker_flag(CXX -fuse-ld=${ld} VIRNO_LINKER_HAS_${ld})
    if(VIRNO_LINKER_HAS_${ld})
      add_link_options(-fuse-ld=${ld})
      break()
    endif()
  endforeach()
elseif(NOT VIRNO_LINKER STREQUAL "default")
  add_link_options(-fuse-ld=${VIRNO_LINKER})
endif()

add_compile_options(-ffp-contract=off -fno-fast-math)
# Internal names stay hidden, so that calls inside the engine bind directly;
# the shared engine of the test programs needs them visible (see
# VIRNO_TEST_SHARED_ENGINE), and there the API's version script alone hides them.
if(NOT VIRNO_TEST_SHARED_ENGINE)
  add_compile_options(-fvisibility=hidden $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
endif()

if(VIRNO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VIRNO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(VIRNO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The warning set of every target built from the project's own sources (engine,
# shared object, tests, benchmarks, examples, Python module); with VIRNO_WERROR
# each warning stops the build.
function(virno_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)
  if(VIRNO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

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

# The test and benchmark programs (hundreds of them, each carrying its own
# copy of the instrumented test code and of the sanitizers' check records) are
# linked compactly: their relative relocations are packed (DT_RELR: one word
# per run of addresses instead of 24 bytes each, a quarter of a sanitized
# program) and their debug sections compressed (the sanitizers' symbolizer
# reads them so). tests/ and bench/ take VIRNO_COMPACT_LINK_OPTIONS; the
# libraries and programs that are installed keep the plain link. Packing is used
# with the first linker whose packed program runs: a linker that packs without
# recording the loader's version need (mold 1.10) makes programs that glibc
# refuses to start, and the system's linker takes its place for these links.
option(VIRNO_COMPACT_LINK "Link the test and benchmark programs with packed relocations and compressed debug sections" ON)
set(VIRNO_COMPACT_LINK_OPTIONS "")
if(VIRNO_COMPACT_LINK)
  include(CheckCXXSourceRuns)
  set(virno_pack_linkers "")
  if(VIRNO_LINKER STREQUAL "")
    foreach(ld mold lld)
      if(VIRNO_LINKER_HAS_${ld})
        list(APPEND virno_pack_linkers ${ld})
        break()
      endif()
    endforeach()
  elseif(NOT VIRNO_LINKER STREQUAL "default")
    list(APPEND virno_pack_linkers ${VIRNO_LINKER})
  endif()
  list(APPEND virno_pack_linkers bfd)
  foreach(ld ${virno_pack_linkers})
    set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=${ld} -Wl,-z,pack-relative-relocs)
    set(CMAKE_REQUIRED_QUIET ON)
    # The pointers of the table are relative relocations of a position-independent program.
    check_cxx_source_runs([=[
      static int cell[2] = {3, 4};
      static int *table[] = {&cell[0], &cell[1]};
      int main() { return *table[0] + *table[1] == 7 ? 0 : 1; }
    ]=] VIRNO_PACKED_RELOCS_RUN_${ld})
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    unset(CMAKE_REQUIRED_QUIET)
    if(VIRNO_PACKED_RELOCS_RUN_${ld})
      list(APPEND VIRNO_COMPACT_LINK_OPTIONS -fuse-ld=${ld} -Wl,-z,pack-relative-relocs)
      break()
    endif()
  endforeach()
  check_linker_flag(CXX -Wl,--compress-debug-sections=zlib VIRNO_LINKER_COMPRESSES_DEBUG)
  if(VIRNO_LINKER_COMPRESSES_DEBUG)
    list(APPEND VIRNO_COMPACT_LINK_OPTIONS -Wl,--compress-debug-sections=zlib)
  endif()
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

# Code generation from the tables under autosrc/. Each generator is a Python 3
# script (standard library only); its outputs live in ${VIRNO_GEN_DIR}.
set(VIRNO_GENERATED_SOURCES "")
set(VIRNO_GENERATED_TARGETS "")
file(GLOB VIRNO_GENERATORS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/autosrc/gen_*.cmake)
foreach(gen ${VIRNO_GENERATORS})
  include(${gen})
endforeach()

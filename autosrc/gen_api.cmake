# Operation catalogue -> public declarations of the API families, their exported
# entry points, implementations, group tables and the dispatch record.
set(VIRNO_API_CATALOGUE ${CMAKE_SOURCE_DIR}/autosrc/catalogue)
set(VIRNO_API_SCRIPT ${CMAKE_SOURCE_DIR}/autosrc/gen_api.py)
file(GLOB VIRNO_API_TABLES CONFIGURE_DEPENDS ${VIRNO_API_CATALOGUE}/*)
set(VIRNO_API_SOURCES
  ${VIRNO_GEN_DIR}/api_entries_vrn.cpp
  ${VIRNO_GEN_DIR}/api_entries_vrns.cpp
  ${VIRNO_GEN_DIR}/api_entries_vrnl.cpp
  ${VIRNO_GEN_DIR}/api_impl_vrn.cpp
  ${VIRNO_GEN_DIR}/api_impl_vrns.cpp
  ${VIRNO_GEN_DIR}/api_impl_vrnl.cpp
  ${VIRNO_GEN_DIR}/api_dispatch.cpp
  ${VIRNO_GEN_DIR}/api_selftest.cpp)
set(VIRNO_API_OUTPUTS
  ${VIRNO_API_SOURCES}
  ${VIRNO_GEN_DIR}/include/virnolib_api.h
  ${VIRNO_GEN_DIR}/include/api_slots.h
  ${VIRNO_GEN_DIR}/include/api_catalogue_calls.inc
  ${VIRNO_GEN_DIR}/api_exports.txt
  ${VIRNO_GEN_DIR}/api_exports.map
  ${VIRNO_GEN_DIR}/api_link_check.c)

add_custom_command(
  OUTPUT ${VIRNO_API_OUTPUTS}
  COMMAND ${Python3_EXECUTABLE} ${VIRNO_API_SCRIPT} ${VIRNO_API_CATALOGUE} ${VIRNO_GEN_DIR}
  DEPENDS ${VIRNO_API_TABLES} ${VIRNO_API_SCRIPT}
  COMMENT "Generating the API families from the operation catalogue"
  VERBATIM)
add_custom_target(virno_gen_api DEPENDS ${VIRNO_API_OUTPUTS})

list(APPEND VIRNO_GENERATED_SOURCES ${VIRNO_API_SOURCES})
list(APPEND VIRNO_GENERATED_TARGETS virno_gen_api)
set(VIRNO_API_EXPORTS_LIST ${VIRNO_GEN_DIR}/api_exports.txt)
set(VIRNO_API_EXPORTS_MAP ${VIRNO_GEN_DIR}/api_exports.map)

# Parameter table -> public parameter constants, parameter-block structs and the
# compiled-in entry table with its name indexes; and vrnsolve's view of the
# public parameters (param_help.h).
set(VIRNO_PARAMS_TABLE ${CMAKE_SOURCE_DIR}/autosrc/params.tsv)
set(VIRNO_PARAMS_SCRIPT ${CMAKE_SOURCE_DIR}/autosrc/gen_params.py)
set(VIRNO_PARAMS_OUTPUTS
  ${VIRNO_GEN_DIR}/include/virnolib_params.h
  ${VIRNO_GEN_DIR}/include/param_blocks.h
  ${VIRNO_GEN_DIR}/param_table.cpp
  ${VIRNO_GEN_DIR}/param_help.h)

add_custom_command(
  OUTPUT ${VIRNO_PARAMS_OUTPUTS}
  COMMAND ${Python3_EXECUTABLE} ${VIRNO_PARAMS_SCRIPT} ${VIRNO_PARAMS_TABLE} ${VIRNO_GEN_DIR}
  DEPENDS ${VIRNO_PARAMS_TABLE} ${VIRNO_PARAMS_SCRIPT}
  COMMENT "Generating the parameter table"
  VERBATIM)
add_custom_target(virno_gen_params DEPENDS ${VIRNO_PARAMS_OUTPUTS})

list(APPEND VIRNO_GENERATED_SOURCES ${VIRNO_GEN_DIR}/param_table.cpp)
list(APPEND VIRNO_GENERATED_TARGETS virno_gen_params)

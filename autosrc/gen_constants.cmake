# Constant table of the Python module -> the public header of every numeric
# constant (virnolib.h includes it), so that the C header and the module publish
# the same names and values; the parameter numbers of the parameter table are
# left to virnolib_params.h.
set(VIRNO_CONSTANTS_TABLE ${CMAKE_SOURCE_DIR}/autosrc/python_constants.tsv)
set(VIRNO_CONSTANTS_PARAMS ${CMAKE_SOURCE_DIR}/autosrc/params.tsv)
set(VIRNO_CONSTANTS_SCRIPT ${CMAKE_SOURCE_DIR}/autosrc/gen_constants.py)
# It writes through the Python generator's writer.
set(VIRNO_CONSTANTS_WRITER ${CMAKE_SOURCE_DIR}/autosrc/gen_python.py)
add_custom_command(
  OUTPUT ${VIRNO_GEN_DIR}/include/virnolib_constants.h
  COMMAND ${Python3_EXECUTABLE} ${VIRNO_CONSTANTS_SCRIPT} ${VIRNO_CONSTANTS_TABLE} ${VIRNO_CONSTANTS_PARAMS}
          ${VIRNO_GEN_DIR}
  DEPENDS ${VIRNO_CONSTANTS_TABLE} ${VIRNO_CONSTANTS_PARAMS} ${VIRNO_CONSTANTS_SCRIPT} ${VIRNO_CONSTANTS_WRITER}
  COMMENT "Generating the public numeric constants"
  VERBATIM)
add_custom_target(virno_gen_constants DEPENDS ${VIRNO_GEN_DIR}/include/virnolib_constants.h)

list(APPEND VIRNO_GENERATED_TARGETS virno_gen_constants)

# Operation catalogue, wrapper table and public headers -> the wrappers, method
# table and constant table of the Python module (compiled in python/, not into
# the engine).
set(VIRNO_PY_SCRIPT ${CMAKE_SOURCE_DIR}/autosrc/gen_python.py)
set(VIRNO_PY_GENERATED_SOURCES
  ${VIRNO_GEN_DIR}/python/py_wrappers.c
  ${VIRNO_GEN_DIR}/python/py_constants.c)
add_custom_command(
  OUTPUT ${VIRNO_PY_GENERATED_SOURCES} ${VIRNO_GEN_DIR}/python/py_manifest.txt
         ${VIRNO_GEN_DIR}/python/py_methods.txt
  COMMAND ${Python3_EXECUTABLE} ${VIRNO_PY_SCRIPT} ${CMAKE_SOURCE_DIR} ${VIRNO_GEN_DIR}/include
          ${VIRNO_GEN_DIR}/python
  DEPENDS ${VIRNO_PY_SCRIPT} ${CMAKE_SOURCE_DIR}/autosrc/python_wrappers.tsv
          ${CMAKE_SOURCE_DIR}/autosrc/python_methods.tsv ${CMAKE_SOURCE_DIR}/autosrc/python_records.tsv
          ${CMAKE_SOURCE_DIR}/autosrc/python_constants.tsv ${CMAKE_SOURCE_DIR}/autosrc/catalogue/bar.tsv
          ${CMAKE_SOURCE_DIR}/autosrc/catalogue/core.tsv ${CMAKE_SOURCE_DIR}/autosrc/catalogue/direct.tsv ${CMAKE_SOURCE_DIR}/include/virnolib.h
          ${VIRNO_GEN_DIR}/include/virnolib_api.h ${VIRNO_GEN_DIR}/include/virnolib_params.h
          ${VIRNO_GEN_DIR}/include/virnolib_constants.h
  COMMENT "Generating the Python wrappers and constants"
  VERBATIM)
add_custom_target(virno_gen_python DEPENDS ${VIRNO_PY_GENERATED_SOURCES})

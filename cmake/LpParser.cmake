# The LP reader on the generated parser: its grammar (engine/files/lpgram.y) is
# turned into an LALR(1) parser by bison and its scanner (engine/files/lplex.re)
# into a deterministic automaton by re2c, both into the build tree at build
# time.  tools/setup.sh installs both generators.
find_program(VIRNO_BISON bison)
find_program(VIRNO_RE2C re2c)
if(NOT VIRNO_BISON OR NOT VIRNO_RE2C)
  message(FATAL_ERROR "bison and re2c are needed to build the LP reader (run tools/setup.sh)")
endif()

set(VIRNO_LP_GEN_DIR ${VIRNO_GEN_DIR}/lpparse)
set(VIRNO_LP_TOKENS ${VIRNO_GEN_DIR}/include/files/lpgram.h)   # token codes and value type
file(MAKE_DIRECTORY ${VIRNO_LP_GEN_DIR} ${VIRNO_GEN_DIR}/include/files)
set(VIRNO_LP_GRAMMAR ${CMAKE_SOURCE_DIR}/engine/files/lpgram.y)
set(VIRNO_LP_SCANNER ${CMAKE_SOURCE_DIR}/engine/files/lplex.re)

# Paths in the generated files are written relative to the source tree, so that
# the output does not depend on where the tree lies.
add_custom_command(
  OUTPUT ${VIRNO_LP_GEN_DIR}/lpgram.cpp ${VIRNO_LP_TOKENS}
  COMMAND ${VIRNO_BISON} -Wall -Werror "--file-prefix-map=${CMAKE_SOURCE_DIR}/="
          -o ${VIRNO_LP_GEN_DIR}/lpgram.cpp --header=${VIRNO_LP_TOKENS} ${VIRNO_LP_GRAMMAR}
  DEPENDS ${VIRNO_LP_GRAMMAR}
  COMMENT "Generating the LP parser"
  VERBATIM)
# re2c has no prefix map: it runs in the source tree on relative paths, which
# its line directives repeat.
file(RELATIVE_PATH VIRNO_LP_SCANNER_OUT ${CMAKE_SOURCE_DIR} ${VIRNO_LP_GEN_DIR}/lplex.cpp)
add_custom_command(
  OUTPUT ${VIRNO_LP_GEN_DIR}/lplex.cpp
  COMMAND ${VIRNO_RE2C} --conditions -W -Werror --no-generation-date --no-version
          -o ${VIRNO_LP_SCANNER_OUT} engine/files/lplex.re
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  DEPENDS ${VIRNO_LP_SCANNER} ${VIRNO_LP_TOKENS}
  COMMENT "Generating the LP scanner"
  VERBATIM)
add_custom_target(virno_gen_lpparse DEPENDS ${VIRNO_LP_GEN_DIR}/lpgram.cpp ${VIRNO_LP_GEN_DIR}/lplex.cpp)

list(APPEND VIRNO_GENERATED_SOURCES ${VIRNO_LP_GEN_DIR}/lpgram.cpp ${VIRNO_LP_GEN_DIR}/lplex.cpp)
list(APPEND VIRNO_GENERATED_TARGETS virno_gen_lpparse)

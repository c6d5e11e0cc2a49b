# Installs the build tree into a fresh prefix, then uses the installed copy as a
# user would: a C program through pkg-config, the same program through
# find_package, and the Python module through PYTHONPATH.
# Arguments: BUILD, SOURCE, WORK, CC, PYTHON, PYSITE, SANITIZE.
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
foreach(f include/virnolib.h include/virnolib_api.h include/virnolib_constants.h include/virnolib_params.h
          lib/libvirno1271.so lib/pkgconfig/virno1271.pc lib/cmake/virno1271/virno1271Config.cmake
          bin/vrnsolve lib/libvirno1271remote.so bin/vrnworker)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
run(readelf -d ${prefix}/lib/libvirno1271.so)
if(NOT last_output MATCHES "Library soname: \\[libvirno1271.so\\]")
  message(FATAL_ERROR "installed library lacks its SONAME")
endif()

# The installed worker program finds the installed library by its run path.
run(readelf -d ${prefix}/bin/vrnworker)
if(NOT last_output MATCHES "path: \\[\\$ORIGIN/\\.\\./lib\\]")
  message(FATAL_ERROR "installed vrnworker lacks the run path $ORIGIN/../lib:\n${last_output}")
endif()

# A distributed run of the installed main job on two process workers of the
# installed worker program (p0033: optimum 3089). Under AddressSanitizer the
# engine's dlopen of the remote layer goes through the sanitizer's interceptor,
# which searches from the runtime's own object and not by the engine's run
# path: the library folder is then named to the loader.
set(libpath "")
if(SANITIZE)
  set(libpath LD_LIBRARY_PATH=${prefix}/lib)
endif()
set(worker "<transport type=\"process\"><cmdline><item value=\"${prefix}/bin/vrnworker\"/></cmdline></transport>")
file(WRITE ${WORK}/two.vmc "<vmc><machine name=\"w1\">${worker}</machine><machine name=\"w2\">${worker}</machine></vmc>\n")
run(${CMAKE_COMMAND} -E env ${libpath} ${prefix}/bin/vrnsolve -d ${WORK}/two.vmc ${SOURCE}/../shared/models/miplib3/p0033.mps.gz)
if(NOT last_output MATCHES "Objective value: 3089\n")
  message(FATAL_ERROR "the installed distributed run missed the optimum 3089:\n${last_output}")
endif()

set(flags "")
set(preload "")
if(SANITIZE)
  set(flags -fsanitize=address,undefined)
  execute_process(COMMAND ${CC} -print-file-name=libasan.so OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(preload LD_PRELOAD=${asan} ASAN_OPTIONS=detect_leaks=0)
endif()

# pkg-config
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig pkg-config --cflags --libs virno1271)
string(STRIP "${last_output}" pc)
separate_arguments(pc UNIX_COMMAND "${pc}")
run(${CC} ${flags} ${SOURCE}/tests/install/consumer/consumer.c ${pc} -Wl,-rpath,${prefix}/lib -o ${WORK}/consumer_pc)
run(${WORK}/consumer_pc)

# find_package
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/install/consumer -B ${WORK}/consumer_build
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${CC} "-DCONSUMER_FLAGS=${flags}")
run(${CMAKE_COMMAND} --build ${WORK}/consumer_build)
run(${WORK}/consumer_build/consumer)

# Python: only the installed copy is on the path.
if(PYSITE)
  run(${CMAKE_COMMAND} -E env PYTHONPATH=${prefix}/${PYSITE} ${preload} ${PYTHON} -I -c
      "import sys, os; sys.path.insert(0, os.environ['PYTHONPATH']); import py35_virno1271 as m; assert m.__file__.startswith('${prefix}'), m.__file__; print(m.__file__)")
endif()

# Installation: the shared library with its SONAME, the public header with the
# generated headers it includes, a pkg-config file, a CMake package, the main job
# and the Python extension module (into the interpreter's site directory under the
# prefix).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS virno1271 EXPORT virno1271Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/virnolib.h
              ${VIRNO_GEN_DIR}/include/virnolib_constants.h
              ${VIRNO_GEN_DIR}/include/virnolib_params.h
              ${VIRNO_GEN_DIR}/include/virnolib_api.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT virno1271Targets NAMESPACE virno1271::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/virno1271)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/virno1271Config.cmake.in
  ${CMAKE_BINARY_DIR}/virno1271Config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/virno1271)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/virno1271ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/virno1271Config.cmake ${CMAKE_BINARY_DIR}/virno1271ConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/virno1271)

# The pkg-config file is written at install time so that it names the prefix the
# installation really goes to (cmake --install --prefix may differ from the
# configured one).
install(CODE "
  set(CMAKE_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/cmake/virno1271.pc.in\" \"${CMAKE_BINARY_DIR}/virno1271.pc\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/virno1271.pc\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")")

set_target_properties(vrnsolve PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS vrnsolve RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TARGET py35_virno1271)
  # The site directory of the interpreter's prefix scheme, relative to the prefix
  # (lib/python3.X/site-packages); a cache setting so a distribution can choose.
  execute_process(COMMAND ${Python3_EXECUTABLE} -c
    "import sysconfig; print(sysconfig.get_path('platlib', 'posix_prefix', vars={'platbase': '', 'base': ''}).lstrip('/'))"
    OUTPUT_VARIABLE virno_py_site OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(VIRNO_PYTHON_INSTALL_DIR "${virno_py_site}" CACHE STRING
      "Where the Python module goes, relative to the installation prefix")
  file(RELATIVE_PATH virno_py_to_lib "/p/${VIRNO_PYTHON_INSTALL_DIR}" "/p/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(py35_virno1271 PROPERTIES INSTALL_RPATH "$ORIGIN/${virno_py_to_lib}")
  install(TARGETS py35_virno1271 LIBRARY DESTINATION ${VIRNO_PYTHON_INSTALL_DIR})
endif()

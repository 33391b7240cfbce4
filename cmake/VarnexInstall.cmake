# Installs the two libraries, their public headers, the data directory, a CMake package
# (find_package(Varnex) gives Varnex::Varnex) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS Varnex varnex_platform EXPORT VarnexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

foreach(dir platform signature lightspecs module)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varnex/${dir}
    FILES_MATCHING PATTERN "*.h" PATTERN "detail" EXCLUDE)
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/similar/ DESTINATION ${VARNEX_DATA_INSTALL_DIR})

install(EXPORT VarnexTargets NAMESPACE Varnex:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Varnex)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VarnexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VarnexConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Varnex)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VarnexConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VarnexConfig.cmake ${PROJECT_BINARY_DIR}/VarnexConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Varnex)

configure_file(${PROJECT_SOURCE_DIR}/cmake/varnex.pc.in ${PROJECT_BINARY_DIR}/varnex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/varnex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

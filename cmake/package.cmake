# The host kit's descriptions for the build systems of hosts:
#   find_package(lwizard) -> lwizard::lwizard (the wizard library, with the
#   kit's include root) and lwizard::port (the class library), from
#   lib/cmake/lwizard/;
#   pkg-config lwizard, from lib/pkgconfig/lwizard.pc.
# Both are relocatable: they name the prefix they are installed in relative
# to themselves.
include(CMakePackageConfigHelpers)
set(lwz_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/lwizard)

install(EXPORT lwizard-targets NAMESPACE lwizard:: FILE lwizardTargets.cmake
  DESTINATION ${lwz_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/lwizardConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/lwizardConfig.cmake INSTALL_DESTINATION ${lwz_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/lwizardConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/lwizardConfig.cmake
  ${CMAKE_BINARY_DIR}/package/lwizardConfigVersion.cmake DESTINATION ${lwz_cmake_dir})

configure_file(${PROJECT_SOURCE_DIR}/cmake/lwizard.pc.in ${CMAKE_BINARY_DIR}/package/lwizard.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/lwizard.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

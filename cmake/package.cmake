# The host kit's descriptions for the build systems of hosts:
#   find_package(lwizard) -> lwizard::lwizard (the wizard library, with the
#   kit's include root), lwizard::port (the class library) and
#   lwizard::gxgrid (the grid kit), from lib/cmake/lwizard/;
#   pkg-config lwizard, from lib/pkgconfig/lwizard.pc.
# Each gives a host every library whose headers the kit installs, as a host
# calls into each of them directly; the libraries that only liblwizard.so
# calls are its own business (the dynamic linker finds them through it), and
# the .pc file lists them as private.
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

set(LWZ_PC_LIBS_PRIVATE)
foreach(t tvxpaths qla nmp lx twiz hb)
  if(TARGET ${t})
    string(APPEND LWZ_PC_LIBS_PRIVATE " -l${t}")
  endif()
endforeach()
foreach(l ${CMAKE_DL_LIBS})
  string(APPEND LWZ_PC_LIBS_PRIVATE " -l${l}")
endforeach()
string(APPEND LWZ_PC_LIBS_PRIVATE " -pthread")
string(STRIP "${LWZ_PC_LIBS_PRIVATE}" LWZ_PC_LIBS_PRIVATE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/lwizard.pc.in ${CMAKE_BINARY_DIR}/package/lwizard.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/lwizard.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

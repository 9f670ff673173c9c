# Installs the headers, the library, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Kiv)

install(DIRECTORY include/kiv TYPE INCLUDE)
install(TARGETS kiv EXPORT Kiv INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT Kiv FILE KivConfig.cmake NAMESPACE Kiv:: DESTINATION ${package_dir})

write_basic_package_version_file(KivConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KivConfigVersion.cmake DESTINATION ${package_dir})

# kiv.pc finds the rest from its own place, so the prefix can be chosen when installing.
file(RELATIVE_PATH includedir_from_libdir
    ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/kiv.pc.in kiv.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kiv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

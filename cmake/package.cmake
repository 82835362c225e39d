# What `cmake --install` lays down: find_package(lumo) gives lumo::lumo and lumo::platform.

include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/lumo)

install(TARGETS lumo lumo_platform EXPORT lumoTargets INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/ platform/include/ TYPE INCLUDE)
install(EXPORT lumoTargets NAMESPACE lumo:: FILE lumoConfig.cmake DESTINATION ${package_dir})

write_basic_package_version_file(lumoConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/lumoConfigVersion.cmake DESTINATION ${package_dir})

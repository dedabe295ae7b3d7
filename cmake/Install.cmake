include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

# The headers' folders have short names, so they get a directory of their own.
set(MLD_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/mld)
set(MLD_PACKAGEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Mld)

# libMld.so finds the platform library beside itself, also when it is loaded with dlopen.
set_target_properties(Mld PROPERTIES INSTALL_RPATH $ORIGIN)

install(TARGETS Mld MldPlatform EXPORT MldTargets INCLUDES DESTINATION ${MLD_INCLUDEDIR})
install(DIRECTORY platform/ src/ DESTINATION ${MLD_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

install(EXPORT MldTargets NAMESPACE Mld:: DESTINATION ${MLD_PACKAGEDIR})
write_basic_package_version_file(MldConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/MldConfig.cmake ${PROJECT_BINARY_DIR}/MldConfigVersion.cmake
        DESTINATION ${MLD_PACKAGEDIR})

# Relative to the file itself, so that it holds for whichever prefix is given at install time.
file(RELATIVE_PATH MLD_PC_TO_INCLUDEDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_FULL_INCLUDEDIR}/mld)
configure_file(cmake/mld.pc.in mld.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mld.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# SPDX-License-Identifier: Apache-2.0
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

# The headers' folders have short names, so they get a directory of their own.
set(MLD_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/mld)
set(MLD_PACKAGEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Mld)

# libMld.so finds the platform library beside itself, also when it is loaded with dlopen.
set_target_properties(Mld PROPERTIES INSTALL_RPATH $ORIGIN)

install(TARGETS Mld MldPlatform EXPORT MldTargets INCLUDES DESTINATION ${MLD_INCLUDEDIR})
# What a host includes: the stable surface, which docs/public-headers.md describes. The headers that
# these include are installed beside them, for their sake alone; the rest stay inside the build.
# Each opens by checking the language level, so that a host compiled as C++17 hears why it fails.
set(MLD_HOST_HEADERS
    Mld/MldCapi.h Mld/MldConfig.h Mld/MldGlarnStatus.h Mld/MldQuerier.h Mld/MldStatus.h
    Mld/MldGlarnStatus/Status.h Mld/MldGlarnStatus/QuerierStatus.h
    Gmp/Status.h Ip6/Status.h
    ZetGlarn/TableEntity.h ZetGlarn/CollectionControl.h Glarn/GlarnMap.h
    Bexa/IntfId.h Bexa/Ip6Addr.h
    Zet/Clock.h Zet/GenericValue.h Zet/NboAttrLog/Connection.h Zet/Ptr.h Zet/Reactor.h
    Zet/Exception.h
    Orvo/Debug.h Orvo/EventLoop.h Orvo/Exception.h Orvo/System.h Mem/RootPath.h cliprint/Printer.h)

# The compiler tells which headers those include. Any change to one of them looks again.
list(TRANSFORM MLD_HOST_HEADERS REPLACE "(.+)" "#include <\\1>\n" OUTPUT_VARIABLE includes)
string(JOIN "" includes ${includes})
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/host-headers.cpp CONTENT "${includes}")
set(include_flags -I${PROJECT_SOURCE_DIR}/src -I${PROJECT_SOURCE_DIR}/platform)
foreach(package fmt::fmt Boost::headers PkgConfig::xxhash)
  get_target_property(directories ${package} INTERFACE_INCLUDE_DIRECTORIES)
  if(directories)
    list(TRANSFORM directories PREPEND -I)
    list(APPEND include_flags ${directories})
  endif()
endforeach()
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} ${CMAKE_CXX20_STANDARD_COMPILE_OPTION} -MM ${include_flags} ${PROJECT_BINARY_DIR}/host-headers.cpp
  OUTPUT_VARIABLE dependencies COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "^[^:]*:|\\\\\n" " " dependencies "${dependencies}")
separate_arguments(dependencies UNIX_COMMAND "${dependencies}")
list(FILTER dependencies INCLUDE REGEX "^${PROJECT_SOURCE_DIR}/(src|platform)/")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dependencies})
foreach(header ${dependencies})
  string(REGEX REPLACE "^${PROJECT_SOURCE_DIR}/(src|platform)/" "" relative ${header})
  cmake_path(GET relative PARENT_PATH folder)
  install(FILES ${header} DESTINATION ${MLD_INCLUDEDIR}/${folder})
endforeach()

install(EXPORT MldTargets NAMESPACE Mld:: DESTINATION ${MLD_PACKAGEDIR})
write_basic_package_version_file(MldConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/MldConfig.cmake ${PROJECT_BINARY_DIR}/MldConfigVersion.cmake
        DESTINATION ${MLD_PACKAGEDIR})

# Relative to the file itself, so that it holds for whichever prefix is given at install time.
file(RELATIVE_PATH MLD_PC_TO_INCLUDEDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_FULL_INCLUDEDIR}/mld)
configure_file(cmake/mld.pc.in mld.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mld.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# find_package(Mld) gives the targets Mld::Mld and Mld::MldPlatform.
include(CMakeFindDependencyMacro)
find_dependency(Boost 1.74)
find_dependency(fmt 9)
find_dependency(PkgConfig)
pkg_check_modules(xxhash REQUIRED QUIET IMPORTED_TARGET libxxhash>=0.8)

include(${CMAKE_CURRENT_LIST_DIR}/MldTargets.cmake)

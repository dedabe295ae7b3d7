# SPDX-License-Identifier: Apache-2.0
# find_package(Mld) gives the targets Mld::Mld and Mld::MldPlatform, under the Apache License 2.0,
# whose text lies in the prefix's share/doc/Mld/LICENSE.
set(Mld_LICENSE Apache-2.0)

include(CMakeFindDependencyMacro)
find_dependency(Boost 1.74)
find_dependency(fmt 9)
find_dependency(PkgConfig)
pkg_check_modules(xxhash REQUIRED QUIET IMPORTED_TARGET libxxhash>=0.8)

include(${CMAKE_CURRENT_LIST_DIR}/MldTargets.cmake)

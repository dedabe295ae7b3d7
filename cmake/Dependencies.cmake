# SPDX-License-Identifier: Apache-2.0
find_package(Boost 1.74 REQUIRED)
find_package(fmt 9 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(libevent REQUIRED IMPORTED_TARGET libevent_core>=2.1)
pkg_check_modules(rapidjson REQUIRED IMPORTED_TARGET RapidJSON)
pkg_check_modules(xxhash REQUIRED IMPORTED_TARGET libxxhash>=0.8)

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <span>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace Testing {

/// Has the kernel judge each further system call of this process; false if it cannot.
inline bool filterSystemCalls(std::span<sock_filter> rules) {
  sock_fprog const program{static_cast<unsigned short>(rules.size()), rules.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace Testing

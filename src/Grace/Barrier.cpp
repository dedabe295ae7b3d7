// SPDX-License-Identifier: Apache-2.0
#include <Grace/Barrier.h>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Grace::Barrier {
namespace {

// Wraps the membarrier system call, taking any result but 0 as failure, so a kernel that lacks the
// command yields false.
int membarrier(int command) { return static_cast<int>(::syscall(SYS_membarrier, command, 0, 0)); }

} // namespace

bool registered() { return membarrier(MEMBARRIER_CMD_REGISTER_GLOBAL_EXPEDITED) == 0; }

bool everywhere() { return membarrier(MEMBARRIER_CMD_GLOBAL_EXPEDITED) == 0; }

} // namespace Grace::Barrier

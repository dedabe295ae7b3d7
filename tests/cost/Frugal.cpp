// SPDX-License-Identifier: Apache-2.0
#include "Frugal.h"

#include <support/Process.h>
#include <support/SystemCallFilter.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <new>

#include <unistd.h>

namespace {

// Measures the work in a child process, where a replaced operator new raises a flag and a seccomp
// filter kills the process at a forbidden system call. The child's exit status brings the finding
// back to the test, which passes, fails or is skipped accordingly.
bool allocated = false;

enum Outcome { frugal = 0, allocates = 2, unfiltered = 3, callsSystem = 128 + SIGSYS };

/// From here on, any system call but that which ends the process kills it.
bool forbidSystemCalls() {
  // Loads the number of the call; exit_group falls through to the allowing rule, and any other
  // number jumps over it to the killing one.
  std::array<sock_filter, 4> rules{{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
  }};
  return Testing::filterSystemCalls(rules);
}

} // namespace

void* operator new(std::size_t size) {
  allocated = true;
  if (void* const block = std::malloc(size))
    return block;
  throw std::bad_alloc();
}

void* operator new(std::size_t size, std::nothrow_t const& /*tag*/) noexcept {
  allocated = true;
  return std::malloc(size);
}

[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t /*size*/) noexcept {
  std::free(block);
}

void Testing::expectFrugal(std::function<void()> const& work,
                           std::function<void()> const& prepare) {
  Process child([&](Channel const& /*parent*/) {
    prepare();
    bool const filtered = forbidSystemCalls();
    // Cleared last, so that allocations made by the preparation or by setting up the filter don't
    // count.
    allocated = false;
    // Afterwards the child leaves through exit_group directly, because an ordinary exit could
    // allocate or make other calls.
    work();
    ::syscall(SYS_exit_group, allocated ? allocates : filtered ? frugal : unfiltered);
  });
  int const outcome = child.wait();
  if (outcome == unfiltered)
    GTEST_SKIP() << "this system cannot filter system calls";
  EXPECT_EQ(outcome, frugal) << int{allocates} << " is an allocation, " << int{callsSystem}
                             << " a system call";
}

// SPDX-License-Identifier: Apache-2.0
#include "Ambush.h"

#include "Violation.h"
#include <Orvo/Util.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <random>

#include <dlfcn.h>
#include <link.h>
#include <sys/time.h>
#include <ucontext.h>
#include <unwind.h>

namespace Soak {
namespace {

struct {
  std::atomic<Site>* order = nullptr;
  _Unwind_Ptr function = 0;
  /// The code of the library that holds the function.
  std::uintptr_t codeBegin = 0;
  std::uintptr_t codeEnd = 0;
  /// So many sightings are let pass, or the kill would always come early in the site.
  std::uint32_t spared = 0;
  std::minstd_rand random;
} state;

void interruptIn(suseconds_t microseconds) {
  itimerval const timer{.it_interval = {}, .it_value = {.tv_sec = 0, .tv_usec = microseconds}};
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

void interruptSoon() { interruptIn(20 + state.random() % 200); }

_Unwind_Reason_Code inspect(_Unwind_Context* frame, void* /*unused*/) {
  if (_Unwind_GetRegionStart(frame) == state.function && state.spared-- == 0) {
    *state.order = Site::none;
    ::raise(SIGKILL);
  }
  return _URC_NO_REASON;
}

// An unwinding that starts in code without exact unwind tables, such as a hand-written routine of
// the C library, can read a wild address. The sites all lie in the library, which the compiler
// gave exact tables, and so do the callers above them: only an interruption there is looked into.
void onInterrupt(int /*signal*/, siginfo_t* /*info*/, void* context) {
  int const error = errno;
  auto const pc =
      static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
  if (pc >= state.codeBegin && pc < state.codeEnd)
    _Unwind_Backtrace(inspect, nullptr);
  interruptSoon();
  errno = error;
}

int findCode(dl_phdr_info* object, std::size_t /*size*/, void* /*unused*/) {
  for (int i = 0; i < object->dlpi_phnum; ++i) {
    ElfW(Phdr) const& segment = object->dlpi_phdr[i];
    std::uintptr_t const begin = object->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0 && state.function >= begin &&
        state.function < begin + segment.p_memsz) {
      state.codeBegin = begin;
      state.codeEnd = begin + segment.p_memsz;
      return 1;
    }
  }
  return 0;
}

void onStumble(int /*signal*/) {
  for (double const end = Orvo::time() + 1e-6 * (state.random() % 50); Orvo::time() < end;) {
  }
  interruptSoon();
}

} // namespace

Ambush::Ambush(std::atomic<Site>& order, std::uint32_t seed) {
  char const* const symbol = std::ranges::find(sites, order.load(), &SiteInfo::site)->symbol;
  state.order = &order;
  state.function = reinterpret_cast<_Unwind_Ptr>(::dlsym(RTLD_DEFAULT, symbol));
  require(state.function != 0, "the library has no function {}", symbol);
  require(::dl_iterate_phdr(findCode, nullptr) != 0, "no code holds the function {}", symbol);
  state.random.seed(seed);
  state.spared = state.random() % (1U << state.random() % 6);
  struct sigaction action{};
  action.sa_sigaction = onInterrupt;
  action.sa_flags = SA_SIGINFO;
  ::sigaction(SIGALRM, &action, nullptr);
  interruptSoon();
}

Ambush::~Ambush() {
  std::signal(SIGALRM, SIG_IGN);
  interruptIn(0);
}

void stumble(std::uint32_t seed) {
  state.random.seed(seed);
  std::signal(SIGALRM, onStumble);
  interruptSoon();
}

} // namespace Soak

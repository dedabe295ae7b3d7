// SPDX-License-Identifier: Apache-2.0
#include "Ambush.h"

#include "Violation.h"
#include <Orvo/Util.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <random>

#include <dlfcn.h>
#include <sys/time.h>
#include <unwind.h>

namespace Soak {
namespace {

struct {
  std::atomic<Site>* order = nullptr;
  _Unwind_Ptr function = 0;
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

void onInterrupt(int /*signal*/) {
  int const error = errno;
  _Unwind_Backtrace(inspect, nullptr);
  interruptSoon();
  errno = error;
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
  state.random.seed(seed);
  state.spared = state.random() % (1U << state.random() % 6);
  std::signal(SIGALRM, onInterrupt);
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

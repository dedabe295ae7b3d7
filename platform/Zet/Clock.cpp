// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Util.h>
#include <Zet/Clock.h>

#include <chrono>

namespace Zet {

double now() { return Orvo::time(); }

double utcNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace Zet

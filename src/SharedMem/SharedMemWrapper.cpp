// SPDX-License-Identifier: Apache-2.0
#include <SharedMem/SharedMemWrapper.h>

namespace Mem {

// Sends each attach to local memory or to the shared file, by the flag fixed at construction.
SharedMemWrapper::SharedMemWrapper(Orvo::Platform::DebugHandler& handler, RootPath const& root,
                                   char const* name, bool localMem)
    : Shared(handler, root, name), localMem_(localMem) {
  ORVO_TRACE(5, "SharedMemWrapper::SharedMemWrapper() prefix:{} name:{} localMem:{:d}", root, name,
             localMem);
}

void* SharedMemWrapper::attach(std::uint32_t size, Mode mode, bool create) {
  if (localMem_)
    return Local::attach(size, mode);
  // A tail kept from the earlier attachment must not be given back once the region is attached
  // anew.
  if (tails_ != nullptr)
    tails_->forget(*this);
  return Shared::attach(size, mode, create);
}

} // namespace Mem

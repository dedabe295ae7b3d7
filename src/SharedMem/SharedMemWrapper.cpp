#include <SharedMem/SharedMemWrapper.h>

namespace Mem {

SharedMemWrapper::SharedMemWrapper(Orvo::Platform::DebugHandler& handler, RootPath const& root,
                                   char const* name, bool localMem)
    : Shared(handler, root, name), localMem_(localMem) {
  ORVO_TRACE(5, "SharedMemWrapper::SharedMemWrapper() prefix:{} name:{} localMem:{:d}", root, name,
             localMem);
}

} // namespace Mem

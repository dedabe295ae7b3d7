#include <SharedMem/SharedMemWrapper.h>
#include <SharedMem/TailKeeper.h>

#include <cstring>

namespace Mem {

SharedMemWrapper::SharedMemWrapper(Orvo::Platform::DebugHandler& handler, RootPath const& root,
                                   char const* name, bool localMem)
    : Shared(handler, root, name), localMem_(localMem) {
  ORVO_TRACE(5, "SharedMemWrapper::SharedMemWrapper() prefix:{} name:{} localMem:{:d}", root, name,
             localMem);
}

void* SharedMemWrapper::attach(std::uint32_t size, Mode mode, bool create) {
  if (localMem_)
    return Local::attach(size, mode);
  recent_ = 0;
  keptEnd_ = 0;
  return Shared::attach(size, mode, create);
}

void SharedMemWrapper::adoptTail() {
  if (keeper_ != nullptr && base() != nullptr)
    if (std::uint32_t const length = Shared::fileSize(); length > size())
      keepTail(length);
}

void SharedMemWrapper::keepTail(std::uint32_t reach) {
  recent_ = std::max(recent_, reach);
  keptEnd_ = std::max(keptEnd_, reach);
  keeper_->kept();
}

void SharedMemWrapper::clearKept(std::uint32_t from) {
  if (std::uint32_t const end = std::min(keptEnd_, size()); end > from)
    std::memset(static_cast<char*>(base()) + from, 0, end - from);
}

bool SharedMemWrapper::ageTail(bool mayGiveBack) {
  bool const held = keptEnd_ > size();
  if (held && mayGiveBack && base() != nullptr) {
    std::uint32_t const kept = std::max(size(), recent_);
    ORVO_TRACE(5, "SharedMemWrapper::ageTail() {} keeps {} bytes beyond {}", getFilename(),
               kept - size(), size());
    giveBackBeyond(kept);
    keptEnd_ = std::min(keptEnd_, kept);
  }
  recent_ = 0;
  return keptEnd_ > size();
}

} // namespace Mem

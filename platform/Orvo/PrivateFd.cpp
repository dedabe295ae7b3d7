#include <Orvo/PrivateFd.h>

#include <mutex>
#include <unordered_set>

#include <pthread.h>

namespace Orvo {
namespace {

// Any thread may fork. The mutex is held across the fork, so that the child finds the set whole.
struct Registry {
  std::mutex mutex;
  std::unordered_set<Fd*> open;
};

void closeAllInChild();

// Never destroyed, since static objects close their descriptors at exit.
Registry& registry() {
  static auto* const instance = [] {
    pthread_atfork([] { registry().mutex.lock(); }, [] { registry().mutex.unlock(); },
                   closeAllInChild);
    return new Registry;
  }();
  return *instance;
}

void closeAllInChild() {
  for (Fd* const fd : registry().open)
    fd->reset();
  registry().mutex.unlock();
}

} // namespace

PrivateFd::PrivateFd(Fd fd) {
  if (!fd)
    return;
  fd_.reset(new Fd(std::move(fd)));
  std::scoped_lock const lock(registry().mutex);
  registry().open.insert(fd_.get());
}

void PrivateFd::Close::operator()(Fd* fd) const noexcept {
  std::scoped_lock const lock(registry().mutex);
  registry().open.erase(fd);
  delete fd;
}

} // namespace Orvo

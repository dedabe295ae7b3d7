// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <mutex>
#include <unordered_set>

#include <pthread.h>

namespace Orvo {

/// The objects of one kind that a forked child puts right before anything else runs in it: `mend`
/// is called in the child for each one that its parent held.
///
/// Any thread may fork. The set is locked across the fork, so that the child finds it whole.
template <class T, void (*mend)(T&) noexcept>
class ForkedChild {
public:
  static void add(T& member) {
    std::scoped_lock const lock(set().mutex);
    set().members.insert(&member);
  }
  static void remove(T& member) {
    std::scoped_lock const lock(set().mutex);
    set().members.erase(&member);
  }

private:
  struct Set {
    std::mutex mutex;
    std::unordered_set<T*> members;
  };

  // Never destroyed, since static objects may still be at work at exit.
  static Set& set() {
    static auto* const instance = [] {
      pthread_atfork([] { set().mutex.lock(); }, [] { set().mutex.unlock(); },
                     [] {
                       for (T* const member : set().members)
                         mend(*member);
                       set().mutex.unlock();
                     });
      return new Set;
    }();
    return *instance;
  }
};

} // namespace Orvo

// A std::mutex the thread-safety analysis can follow: libstdc++'s mutex
// carries no capability attributes, so members cannot name it in GUARDED_BY.
// Lock it through MutexLock; lock/unlock exist for that and for
// std::condition_variable_any.
#pragma once

#include <mutex>

#include "support/ThreadAnnotations.h"

class CAPABILITY("mutex") Mutex {
public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { m_mutex.lock(); }
  void unlock() RELEASE() { m_mutex.unlock(); }

private:
  std::mutex m_mutex;
};

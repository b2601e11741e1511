// Holds a Mutex for its scope, as std::lock_guard does, in a form the
// thread-safety analysis understands.
#pragma once

#include "support/Mutex.h"
#include "support/ThreadAnnotations.h"

class SCOPED_CAPABILITY MutexLock {
public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~MutexLock() RELEASE() { m_mutex.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

private:
  Mutex& m_mutex;
};

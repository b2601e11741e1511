// CSession: the state of the shift's server session that the login workers
// write and every later exchange, the keep-alive worker, the handover workers
// and the store's offline identity read. One lock guards all of it, and a
// login writes its fields in one Update, so a reader never sees half of a
// login. Any thread.
#pragma once

#include <functional>

#include "operations/SessionState.h"
#include "support/Mutex.h"
#include "support/ThreadAnnotations.h"

class CSession {
public:
  // A copy of the whole state, taken under the lock.
  SessionState Read() const EXCLUDES(m_mutex);
  // Runs `change` on the state under the lock; `change` must not reach
  // for the session again.
  void Update(const std::function<void(SessionState&)>& change) EXCLUDES(m_mutex);

private:
  // Guards the session state.
  mutable Mutex m_mutex;
  SessionState m_state GUARDED_BY(m_mutex);
};

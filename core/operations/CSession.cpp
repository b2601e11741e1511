/*
 * Each accessor holds the one mutex for its whole body, so reads and updates happen whole.
 */
#include "operations/CSession.h"

#include "support/MutexLock.h"

SessionState CSession::Read() const {
  MutexLock lock(m_mutex);
  return m_state;
}

void CSession::Update(const std::function<void(SessionState&)>& change) {
  MutexLock lock(m_mutex);
  change(m_state);
}

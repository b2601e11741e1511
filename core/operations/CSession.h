// CSession: the state of the shift's server session that the login workers
// write and every later exchange, the keep-alive worker, the handover workers
// and the store's offline identity read. One lock guards all of it, so a
// reader never sees half of a login. Any thread.
#pragma once

#include <string>

#include "support/Mutex.h"
#include "support/ThreadAnnotations.h"

class CSession {
public:
  // Empty: no server session.
  std::u16string SessionId() const EXCLUDES(m_mutex);
  void SetSessionId(std::u16string id) EXCLUDES(m_mutex);
  // The account that logged in offline.
  std::u16string CurrentAccount() const EXCLUDES(m_mutex);
  void SetCurrentAccount(std::u16string account) EXCLUDES(m_mutex);
  // `userid` of the chosen café record.
  std::u16string ActiveNetbarUser() const EXCLUDES(m_mutex);
  void SetActiveNetbarUser(std::u16string userid) EXCLUDES(m_mutex);
  // `pre_shelve` of the last café login: the next cashier handover's opening amount.
  std::u16string OpeningAmount() const EXCLUDES(m_mutex);
  void SetOpeningAmount(std::u16string amount) EXCLUDES(m_mutex);
  // Whether the last user login was offline.
  bool LocalMode() const EXCLUDES(m_mutex);
  void SetLocalMode(bool local) EXCLUDES(m_mutex);

private:
  // Guards every member below: the session's texts and its mode.
  mutable Mutex m_mutex;
  std::u16string m_sessionId GUARDED_BY(m_mutex);
  std::u16string m_currentAccount GUARDED_BY(m_mutex);
  std::u16string m_activeNetbarUser GUARDED_BY(m_mutex);
  std::u16string m_openingAmount GUARDED_BY(m_mutex);
  bool m_localMode GUARDED_BY(m_mutex) = false;
};

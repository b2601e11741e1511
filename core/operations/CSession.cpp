#include "operations/CSession.h"

#include <utility>

#include "support/MutexLock.h"

std::u16string CSession::SessionId() const {
  MutexLock lock(m_mutex);
  return m_sessionId;
}

void CSession::SetSessionId(std::u16string id) {
  MutexLock lock(m_mutex);
  m_sessionId = std::move(id);
}

std::u16string CSession::CurrentAccount() const {
  MutexLock lock(m_mutex);
  return m_currentAccount;
}

void CSession::SetCurrentAccount(std::u16string account) {
  MutexLock lock(m_mutex);
  m_currentAccount = std::move(account);
}

std::u16string CSession::ActiveNetbarUser() const {
  MutexLock lock(m_mutex);
  return m_activeNetbarUser;
}

void CSession::SetActiveNetbarUser(std::u16string userid) {
  MutexLock lock(m_mutex);
  m_activeNetbarUser = std::move(userid);
}

std::u16string CSession::OpeningAmount() const {
  MutexLock lock(m_mutex);
  return m_openingAmount;
}

void CSession::SetOpeningAmount(std::u16string amount) {
  MutexLock lock(m_mutex);
  m_openingAmount = std::move(amount);
}

bool CSession::LocalMode() const {
  MutexLock lock(m_mutex);
  return m_localMode;
}

void CSession::SetLocalMode(bool local) {
  MutexLock lock(m_mutex);
  m_localMode = local;
}

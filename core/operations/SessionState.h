// SessionState: the shift's server session as the logins leave it. Plain
// data; CSession keeps the one shared copy under its lock.
#pragma once

#include <string>

struct SessionState {
  std::u16string sessionId;         // empty: no server session
  std::u16string currentAccount;    // the account that logged in offline
  std::u16string activeNetbarUser;  // `userid` of the chosen café record
  // `pre_shelve` of the last café login: the next cashier handover's opening amount.
  std::u16string openingAmount;
  bool localMode = false;  // the last user login was offline
  // The last online logins' credentials, kept in memory only so that the
  // keep-alive worker can log the session in again when a restarted server
  // has forgotten it.
  std::u16string account;
  std::u16string password;
  std::u16string netbarNumber;
  std::u16string netbarPassword;
};

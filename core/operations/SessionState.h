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
};

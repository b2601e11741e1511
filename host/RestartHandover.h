// RestartHandover: how a restarting host passes its page address on. The next
// process inherits the listening socket and reads the token from a pipe, so
// the open page keeps its address and the token never shows on a command
// line. Called on the main loop's thread (Spawn) or at start (Take).
#pragma once

#include <string>
#include <vector>

namespace RestartHandover {

struct Received {
  bool present = false;
  int socketFd = -1;
  std::string token;
};

// Starts this program again with `arguments`, handing over the socket and
// the token. False with a reason in `error` when nothing was started.
bool Spawn(const std::vector<std::string>& arguments, int listeningFd, const std::string& token,
           std::string& error);
// What the previous process handed over, if anything; clears the trail so
// the next restart starts clean.
Received Take();

}  // namespace RestartHandover

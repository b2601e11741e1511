// SingleInstance: one host per work directory. The first host holds a lock on
// "tillora.lock" in the work directory and listens on a local socket; a
// second start asks it to come to the top and leaves. Needs no session bus.
// Owned by CTilloraApp; main loop thread only.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

class SingleInstance {
public:
  enum class Outcome { kFirst, kOtherRuns, kFailed };

  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the work directory's lock. With `waitSeconds` > 0 waits that long
  // for a host that is closing (a restart); otherwise gives up at once.
  Outcome Acquire(const std::string& workDir, int waitSeconds, std::string& error);
  // The first host: calls onRaise on the main loop for each later start.
  bool Listen(std::function<void()> onRaise, std::string& error);
  // A later start: asks the first host to come to the top. False when it
  // could not be reached.
  bool AskToRaise();

private:
  static gboolean OnIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);
  GSocketAddress* Address() const;

  int m_lockFd = -1;
  std::string m_socketName;
  GSocketService* m_service = nullptr;
  std::function<void()> m_onRaise;
};

// PrivateCups: the private scheduler (grid/CupsServer.h) that a test suite or a
// whole test program shares. It starts only when the program runs as root,
// since cups-pdf reads /etc/cups; otherwise it says why it did not.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include "grid/CupsServer.h"

class PrivateCups {
public:
  static constexpr const char* kNeedsRoot = "the private cupsd needs root (cups-pdf reads /etc/cups)";

  static bool CanRun() { return ::geteuid() == 0; }

  // Starts the scheduler with its queue; false, with Problem() saying why,
  // when it cannot run here or did not start.
  bool Start() {
    Stop();
    if (!CanRun()) {
      m_problem = kNeedsRoot;
      return false;
    }
    m_server = std::make_unique<CupsServer>();
    if (m_server->Start(m_problem)) return true;
    m_server.reset();
    return false;
  }
  void Stop() {
    m_server.reset();
    m_problem.clear();
  }

  explicit operator bool() const { return m_server != nullptr; }
  CupsServer* get() const { return m_server.get(); }
  CupsServer* operator->() const { return m_server.get(); }
  CupsServer& operator*() const { return *m_server; }
  const std::string& Problem() const { return m_problem; }

private:
  std::unique_ptr<CupsServer> m_server;
  std::string m_problem;
};

// HostInterface: what the host offers the core (PexluneHost): posting print
// jobs to the main loop and the window operations, which act on a HostWindow.
// Owned by CTilloraApp for the life of the process. post may be called on
// any thread; everything else runs on the main loop's thread.
#pragma once

#include <functional>
#include <string>

#include "HostWindow.h"
#include "MainLoopQueue.h"
#include "pexlune.h"

class HostInterface {
public:
  struct Actions {
    std::function<void()> close;    // ends the host soon, after the current call
    std::function<void()> restart;  // starts the next host process
  };

  HostInterface(MainLoopQueue& queue, HostWindow& window, Actions actions);
  HostInterface(const HostInterface&) = delete;
  HostInterface& operator=(const HostInterface&) = delete;

  const PexluneHost* Host() const { return &m_host; }

private:
  static HostInterface& Of(void* context) { return *static_cast<HostInterface*>(context); }
  static void OpenUrl(const char* url);

  MainLoopQueue& m_queue;
  HostWindow& m_window;
  Actions m_actions;
  PexluneHost m_host{};
};

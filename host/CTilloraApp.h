// CTilloraApp: the host program's start-up, run and shut-down. It takes the
// work directory's single-instance lock, loads and starts the core, opens the
// gateway and the window (or prints the page's address in headless mode),
// runs the main loop, and on close stops the core before the process ends.
// Created by main; lives on the main loop's thread.
#pragma once

#include <glib.h>

#include <memory>
#include <string>

#include "CoreModule.h"
#include "Gateway.h"
#include "HostInterface.h"
#include "HostOptions.h"
#include "HostWindow.h"
#include "MainLoopQueue.h"
#include "PageChannel.h"
#include "RestartHandover.h"
#include "SingleInstance.h"

class CTilloraApp {
public:
  explicit CTilloraApp(HostOptions options);
  ~CTilloraApp();
  CTilloraApp(const CTilloraApp&) = delete;
  CTilloraApp& operator=(const CTilloraApp&) = delete;

  // Runs the host to its end; the process's exit status.
  int Run();

private:
  int Start();
  bool PrepareWorkDir();
  bool StartGateway();
  bool LoadCore(int& status);
  bool OpenWindow();
  void RequestClose();
  void Restart();
  void Shutdown();
  int Fail(const std::string& text, int windowStatus);
  static gboolean OnSignal(gpointer self);

  HostOptions m_options;
  bool m_graphical;
  std::string m_programFolder;  // with a trailing "/"
  std::string m_workDir;        // with a trailing "/"
  RestartHandover::Received m_handover;
  GMainLoop* m_loop = nullptr;
  bool m_closing = false;
  bool m_coreStarted = false;

  MainLoopQueue m_queue;
  PageChannel m_channel;
  Gateway m_gateway;
  CoreModule m_core;
  SingleInstance m_instance;
  std::unique_ptr<HostWindow> m_window;
  std::unique_ptr<HostInterface> m_host;
};

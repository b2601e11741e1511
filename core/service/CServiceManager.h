// CServiceManager: the one service object of the core and its composition
// root. It creates the components, the session the operations share, the
// registered page callback, the long-running workers' stop flags and every
// worker task, and starts each worker with the parts it works with (nothing
// below this layer reaches back for it). Created on first use (GetInstance)
// on the host thread; its members say which lock guards them, or that they
// are atomic.
#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <string>

#include "config/CClientConfig.h"
#include "config/CGlobalConfig.h"
#include "devices/CDevMgr.h"
#include "devices/CSerialPort.h"
#include "envelope/CallHead.h"
#include "envelope/PageCallback.h"
#include "envelope/TaskArgs.h"
#include "envelope/WorkerTask.h"
#include "operations/CSession.h"
#include "operations/KeepAliveCycles.h"
#include "operations/WorkerParts.h"
#include "server/CatalogueState.h"
#include "service/WorkDirLock.h"
#include "store/CLocalDB.h"
#include "support/CLogMgr.h"
#include "support/Mutex.h"
#include "support/StopSignal.h"
#include "support/ThreadAnnotations.h"

class CHttpClientMgr;

class CServiceManager {
public:
  static CServiceManager& GetInstance();
  // Stops the workers, waits for them, and deletes the instance; the next
  // GetInstance creates a fresh one. Host thread only.
  static void DestroyInstance();

  // Start-up: the work directory's lock, trace file, client configuration,
  // settings upgrade, request pool, devices, event log, in that order; false
  // at the first component that does not come up. The cause then goes to
  // standard error and the event log and stays readable in StartFailure.
  bool Init();
  // Shut-down: raises the stop flags and stops the event log. The work
  // directory stays locked until the manager is destroyed, when its workers
  // have ended and the store is closed.
  void Stop();
  // Why the last Init failed (the component, its file and the system's
  // error text); empty after a good start.
  const std::string& StartFailure() const { return m_startFailure; }

  CClientConfig* GetConfig() { return m_pConfig.get(); }
  CGlobalConfig* GetGlobalConfig() { return m_pGlobalConfig.get(); }
  // The local store; open only once a café login (or 2/3) chose its file.
  CLocalDB* GetLocalDB() { return m_pLocalDB.get(); }
  CLogMgr* GetLogMgr() { return &m_logMgr; }
  // The request pool to the inventory server; null until Init opened it.
  CHttpClientMgr* GetHttpMgr() { return m_pHttpMgr.get(); }

  // The page callback; workers capture the one registered when they start.
  void SetPageCallback(PexluneCallback* callback) EXCLUDES(m_callbackMutex);
  PageCallback GetPageCallback() const EXCLUDES(m_callbackMutex);

  // The components as a request worker gets them; null pointers before Init.
  WorkerParts Parts();

  using RequestProcedure = void (*)(const WorkerParts& parts, TaskArgs& args);
  // Starts a request worker with copies of the head and parameter text.
  bool StartRequestWorker(RequestProcedure procedure, const CallHead& head,
                          std::u16string param = {}) EXCLUDES(m_tasksMutex);

  // Sleeps up to `duration`, waking early when `flag` is raised by Stop;
  // returns the flag.
  bool WaitOrStop(const std::atomic<bool>& flag, std::chrono::milliseconds duration);

  // The keep-alive one also stands for "the service is going down": the
  // request workers' pauses end when it rises.
  std::atomic<bool> m_keepAliveStop{false};
  std::atomic<bool> m_barcodeStop{false};

  // Number of worker tasks not yet reaped (for tests and diagnostics).
  size_t TaskCount() EXCLUDES(m_tasksMutex);

  // ---- Devices: the device manager and the barcode monitor ----------------
  // Null before Init created it.
  CDevMgr* GetDevMgr() { return m_pDevMgr.get(); }
  // Starts barcode_monitor_thread with the page callback; false when it could
  // not start or a monitor already runs.
  bool StartBarcodeMonitor() EXCLUDES(m_barcodeTaskMutex);
  CSerialPort m_barcodePort;                 // the barcode monitor's thread only
  std::atomic<bool> m_barcodeReopen{true};  // raised by 2/0, taken by the monitor

  // ---- Server link: session state and the keep-alive worker -------------
  // Written by the login workers, read by every later server exchange and by
  // the keep-alive worker.
  CSession& Session() { return m_session; }

  // The catalogue synchronisation's versions and flags: the keep-alive
  // worker's own while it runs; other threads read them only after it ended.
  CatalogueSyncState m_catalogueSync;

  // Taken by the next StartKeepAlive; tests shorten them before starting it.
  void SetKeepAliveCycles(KeepAliveCycles cycles) EXCLUDES(m_cyclesMutex);
  KeepAliveCycles GetKeepAliveCycles() const EXCLUDES(m_cyclesMutex);
  // Starts keep_alive_thread with the page callback; false when it could not
  // start or one already runs (two would share the versions and flags).
  bool StartKeepAlive() EXCLUDES(m_tasksMutex);
  bool KeepAliveRunning() const { return m_keepAliveRunning; }

private:
  CServiceManager() = default;
  ~CServiceManager();
  void ReapFinishedTasks() EXCLUDES(m_tasksMutex);
  void JoinAllTasks() EXCLUDES(m_tasksMutex);
  // Records the cause of a failed start, reports it and lets the work
  // directory go; always false, for `return FailStart(...)`.
  bool FailStart(const std::string& cause);

  // Declared before the components, so it is released after them: only once
  // the workers were joined and the store was closed may a new core take the
  // folder over.
  WorkDirLock m_workDirLock;
  std::string m_startFailure;  // host thread only

  // Created by Init on the host thread before any worker exists, then only read.
  std::unique_ptr<CClientConfig> m_pConfig;
  std::unique_ptr<CGlobalConfig> m_pGlobalConfig;
  std::unique_ptr<CLocalDB> m_pLocalDB;
  CLogMgr m_logMgr;
  // After m_logMgr: the pool posts its replies to the event log, so it must go first.
  std::unique_ptr<CHttpClientMgr> m_pHttpMgr;

  // Guards the registered page callback.
  mutable Mutex m_callbackMutex;
  PageCallback m_pageCallback GUARDED_BY(m_callbackMutex);

  // Guards the list of worker tasks (not the tasks themselves).
  Mutex m_tasksMutex;
  std::list<std::unique_ptr<WorkerTask>> m_tasks GUARDED_BY(m_tasksMutex);

  // Created by Init; shared with the print requests in flight.
  std::shared_ptr<CDevMgr> m_pDevMgr;
  // Guards the barcode monitor's task.
  Mutex m_barcodeTaskMutex;
  std::unique_ptr<WorkerTask> m_pBarcodeTask GUARDED_BY(m_barcodeTaskMutex);

  // ---- Server link ----
  CSession m_session;
  // Serialises the re-sending of pending handovers (handed to the workers).
  Mutex m_uploadLock;
  // Guards the keep-alive cycles.
  mutable Mutex m_cyclesMutex;
  KeepAliveCycles m_keepAliveCycles GUARDED_BY(m_cyclesMutex);
  std::atomic<bool> m_keepAliveRunning{false};
  // Puts the offline login's cashier and café password into the identity
  // the store reads (installed on the store by Init).
  void ApplyOfflineIdentity(NetbarInfo& info) const;

  // Wakes the workers' waits when a stop flag rises.
  StopSignal m_stopSignal;
};

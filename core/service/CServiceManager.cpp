#include "service/CServiceManager.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "operations/BarcodeMonitor.h"
#include "operations/BarcodeParts.h"
#include "operations/KeepAlive.h"
#include "operations/KeepAliveParts.h"
#include "server/CHttpClientMgr.h"
#include "server/UpdateCheck.h"
#include "support/Helpers.h"
#include "support/MutexLock.h"
#include "support/TextCodec.h"
#include "support/Trace.h"

namespace {
// Written only by GetInstance and DestroyInstance, both on the host thread.
CServiceManager* g_instance = nullptr;

// Prefix of the event log entry of a failed start.
constexpr char16_t kStartFailedEntry[] = u"core start failed: ";
// The event log's record of a callback the page did not acknowledge in time.
constexpr char16_t kLateCallbackLog[] = u"页面未确认回调: ";

std::string SystemError(int cause) { return std::strerror(cause); }

// The configuration reports only false; whether the file is missing or
// unreadable tells the support engineer more than that.
std::string ConfigFailureCause() {
  // The client configuration's file name, as the configuration reads it.
  const std::string path = Helpers::WorkDirA() + "ClientConfig.xml";
  if (::access(path.c_str(), R_OK) != 0)
    return "cannot read the client configuration " + path + ": " + SystemError(errno);
  return "the client configuration " + path + " is not valid or lacks an address";
}
}  // namespace

CServiceManager& CServiceManager::GetInstance() {
  if (!g_instance) g_instance = new CServiceManager();
  return *g_instance;
}

void CServiceManager::DestroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

// Workers still running hold references to the manager: raise the stop
// flags and wait for every one of them before the members go away.
CServiceManager::~CServiceManager() {
  m_stopSignal.Raise({&m_keepAliveStop, &m_barcodeStop});
  // Devices: release workers waiting on print jobs, then end the monitor.
  if (m_pDevMgr) m_pDevMgr->Stop();
  {
    MutexLock lock(m_barcodeTaskMutex);
    m_pBarcodeTask.reset();
  }
  // Workers waiting on a server reply return at once, so the joins below are short.
  if (m_pHttpMgr) m_pHttpMgr->Shutdown();
  JoinAllTasks();
  // Opened by Init; a manager destroyed without Uninitialize (a test, a
  // restart in one process) would otherwise leave it open.
  Trace::CloseTraceFile();
}

bool CServiceManager::Init() {
  m_startFailure.clear();
  // Before anything is written: a second core must not even truncate the
  // first one's trace file.
  std::string error;
  if (!m_workDirLock.Acquire(Helpers::WorkDirA(), error)) return FailStart(error);
  errno = 0;
  if (!Trace::OpenTraceFile()) {
    return FailStart("cannot create the trace file " + Helpers::WorkDirA() + "ts.log: " +
                     SystemError(errno));
  }
  Trace::Write("CServiceManager::Init");
  m_pConfig = std::make_unique<CClientConfig>();
  if (!m_pConfig->Load()) {
    Trace::Write("new CClientConfig failed");
    return FailStart(ConfigFailureCause());
  }
  if (!Helpers::IsHostedInBrowser()) RunUpdateCheck(Helpers::WorkDirA(), m_pConfig->GetUpdateURL());
  m_pLocalDB = std::make_unique<CLocalDB>();
  m_pLocalDB->SetNetbarInfoOverride([this](NetbarInfo& info) { ApplyOfflineIdentity(info); });
  m_pGlobalConfig = std::make_unique<CGlobalConfig>();
  // A damaged settings file restored at start is worth a line in the event
  // log: the writer takes it once it starts below.
  if (!m_pGlobalConfig->InitGlobalConfig(
          m_pConfig->GetModifyPWURL(), [this](std::u16string_view entry) { m_logMgr.Post(entry); })) {
    Trace::Write("new CLocalDB failed");
    return FailStart("the settings file " + Helpers::WorkDirA() +
                     "Global.dat cannot be brought up to date");
  }
  // The HTTP request pool starts here.
  m_pHttpMgr = std::make_unique<CHttpClientMgr>(
      [this](std::u16string_view record) { m_logMgr.Post(record); });
  if (!m_pHttpMgr->open()) {
    Trace::Write("new CHttpClientMgr failed");
    return FailStart("the HTTP request pool cannot start its worker threads");
  }
  m_pDevMgr = CDevMgr::Create();
  if (!m_pDevMgr->Init()) {
    Trace::Write("new CDevMgr failed");
    return FailStart("the device manager did not start");
  }
  Trace::Write("CServiceManager::Init finish");
  if (!m_logMgr.Start()) return FailStart("the event log's writer thread cannot start");
  return true;
}

bool CServiceManager::FailStart(const std::string& cause) {
  m_startFailure = cause;
  std::fprintf(stderr, "pexlune: the core did not start: %s\n", cause.c_str());
  std::fflush(stderr);
  // The writer runs only after a good start; started for this one entry, it
  // writes it at its first wake-up, which the stop waits for.
  m_logMgr.Post(kStartFailedEntry + TextCodec::Utf8ToUtf16(cause));
  if (m_logMgr.Start()) m_logMgr.Stop();
  // A core that did not start guards nothing: the next start may try again.
  m_workDirLock.Release();
  return false;
}

void CServiceManager::Stop() {
  Trace::Write("CServiceManager::Stop");
  Logout(Parts());
  Trace::Write("KeepAliveThread::Stop");
  Trace::Write("BarCodeMonitorThread::Stop");
  m_stopSignal.Raise({&m_keepAliveStop, &m_barcodeStop});
  Trace::Write("m_pDevMgr::Stop");
  if (m_pDevMgr) m_pDevMgr->Stop();
  Trace::Write("m_pHttpMgr::Stop");
  Trace::Write("m_pLogMgr::Stop");
  m_logMgr.Stop();
}

void CServiceManager::SetPageCallback(PexluneCallback* callback) {
  Trace::Write("SetJSCallBack: %p", static_cast<void*>(callback));
  if (!callback) return;
  MutexLock lock(m_callbackMutex);
  // A result the page never acknowledged is written down: the cashier may
  // not have seen it, and the worker has gone on.
  m_pageCallback = PageCallback(callback, [this](std::u16string_view code) {
    m_logMgr.Post(std::u16string(kLateCallbackLog) + std::u16string(code));
  });
}

PageCallback CServiceManager::GetPageCallback() const {
  MutexLock lock(m_callbackMutex);
  return m_pageCallback;
}

WorkerParts CServiceManager::Parts() {
  WorkerParts parts;
  parts.config = m_pConfig.get();
  parts.settings = m_pGlobalConfig.get();
  parts.store = m_pLocalDB.get();
  parts.log = &m_logMgr;
  parts.http = m_pHttpMgr.get();
  parts.devices = m_pDevMgr.get();
  parts.session = &m_session;
  parts.uploadLock = &m_uploadLock;
  parts.serviceStop = &m_keepAliveStop;
  parts.stopSignal = &m_stopSignal;
  return parts;
}

bool CServiceManager::StartRequestWorker(RequestProcedure procedure, const CallHead& head,
                                         std::u16string param) {
  ReapFinishedTasks();
  auto task = std::make_unique<WorkerTask>(GetPageCallback());
  WorkerTask* taskPointer = task.get();
  auto args = std::make_shared<TaskArgs>(TaskArgs{std::move(param), head, taskPointer});
  const WorkerParts parts = Parts();
  MutexLock lock(m_tasksMutex);
  if (!task->StartWorker([procedure, parts, args](WorkerTask&) { procedure(parts, *args); }))
    return false;
  m_tasks.push_back(std::move(task));
  return true;
}

bool CServiceManager::WaitOrStop(const std::atomic<bool>& flag,
                                 std::chrono::milliseconds duration) {
  return m_stopSignal.WaitOrStop(flag, duration);
}

size_t CServiceManager::TaskCount() {
  ReapFinishedTasks();
  MutexLock lock(m_tasksMutex);
  return m_tasks.size();
}

void CServiceManager::ReapFinishedTasks() {
  std::list<std::unique_ptr<WorkerTask>> finished;
  {
    MutexLock lock(m_tasksMutex);
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
      auto next = std::next(it);
      if ((*it)->Finished()) finished.splice(finished.end(), m_tasks, it);
      it = next;
    }
  }
  // Joined outside the lock: a finished thread may still be returning.
}

void CServiceManager::JoinAllTasks() {
  std::list<std::unique_ptr<WorkerTask>> tasks;
  {
    MutexLock lock(m_tasksMutex);
    tasks.swap(m_tasks);
  }
  tasks.clear();  // each task joins its thread as it is destroyed
}

// ---- Devices ----------------------------------------------------------------

bool CServiceManager::StartBarcodeMonitor() {
  MutexLock lock(m_barcodeTaskMutex);
  // One monitor at a time: two would share the port and the flags.
  if (m_pBarcodeTask && !m_pBarcodeTask->Finished()) return false;
  m_pBarcodeTask.reset();  // joins a monitor that already ended
  auto task = std::make_unique<WorkerTask>(GetPageCallback());
  const BarcodeParts parts{Parts(), &m_barcodePort, &m_barcodeReopen, &m_barcodeStop};
  if (!task->StartWorker([parts](WorkerTask& self) { barcode_monitor_thread(parts, self); }))
    return false;
  m_pBarcodeTask = std::move(task);
  return true;
}

// ---- Server link --------------------------------------------------------------

void CServiceManager::SetKeepAliveCycles(KeepAliveCycles cycles) {
  MutexLock lock(m_cyclesMutex);
  m_keepAliveCycles = cycles;
}

KeepAliveCycles CServiceManager::GetKeepAliveCycles() const {
  MutexLock lock(m_cyclesMutex);
  return m_keepAliveCycles;
}

bool CServiceManager::StartKeepAlive() {
  bool idle = false;
  if (!m_keepAliveRunning.compare_exchange_strong(idle, true)) return false;
  ReapFinishedTasks();
  auto task = std::make_unique<WorkerTask>(GetPageCallback());
  const KeepAliveParts run{Parts(), &m_catalogueSync, &m_keepAliveStop, GetKeepAliveCycles()};
  MutexLock lock(m_tasksMutex);
  // Kept with the request workers, so the destructor joins it like them.
  const bool started = task->StartWorker([this, run](WorkerTask& self) {
    keep_alive_thread(run, self);
    m_keepAliveRunning = false;
  });
  if (!started) {
    m_keepAliveRunning = false;
    return false;
  }
  m_tasks.push_back(std::move(task));
  return true;
}

void CServiceManager::ApplyOfflineIdentity(NetbarInfo& info) const {
  const SessionState session = m_session.Read();
  if (!session.localMode || !m_pGlobalConfig) return;
  const std::u16string& account = session.currentAccount;
  ActiveNetbarInfo record;
  if (account.empty() || !m_pGlobalConfig->GetNetbarInfoByUser(account, record) ||
      record.userid != account) {
    return;
  }
  info.cashier = record.cashier;
  info.netbarpw = record.pw;
}

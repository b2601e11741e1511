#include "operations/KeepAlive.h"

#include <chrono>
#include <thread>

#include "config/CClientConfig.h"
#include "envelope/CallbackCodes.h"
#include "envelope/WorkerTask.h"
#include "operations/CSession.h"
#include "operations/CatalogueSync.h"
#include "operations/HandoverResend.h"
#include "operations/KeepAliveParts.h"
#include "operations/SessionLogin.h"
#include "server/CHttpClientMgr.h"
#include "server/ServerMessages.h"
#include "support/StopSignal.h"
#include "support/Trace.h"

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kProbePoll = 1000ms;
constexpr std::chrono::milliseconds kLogoutGrace = 200ms;
// The re-sends run when the counter is a multiple of the first, the
// synchronisation when it is a multiple of the second; it grows by the step.
constexpr int kResendEvery = 5;
constexpr int kSyncEvery = 10;
constexpr int kCounterStep = 5;

// Offline: probe until the server answers, then tell the page once.
void WaitForServer(const KeepAliveParts& run, WorkerTask& task) {
  const std::atomic<bool>& stop = *run.stop;
  while (!stop) {
    if (ProbeServer(run.parts)) {
      if (!stop) task.NotifyPage(CallbackCode::kServerReachable, u"");
      return;
    }
    if (run.parts.stopSignal->WaitOrStop(stop, run.cycles.probe)) return;
  }
}

// One pass. A server that forgot the session (it restarted) refuses every
// exchange: the page is told, so the cashier does not sell on a stale
// catalogue unaware, and the session is logged in again for a second try
// at once. A refusal that stays is told again on every pass.
void SyncCatalogue(const KeepAliveParts& run, WorkerTask& task, const SyncNotify& notify) {
  const std::atomic<bool>* stop = run.stop;
  for (bool renewed = false;; renewed = true) {
    SyncRefusal refusal;
    Update_Data(run.parts, *run.catalogue, notify, stop, &refusal);
    if (!refusal.refused || *stop) return;
    task.NotifyPage(CallbackCode::kSyncRefused, refusal.info);
    if (renewed || !RenewSession(run.parts) || *stop) return;
  }
}

void KeepSessionAlive(const KeepAliveParts& run, WorkerTask& task) {
  const WorkerParts& parts = run.parts;
  const std::atomic<bool>* stop = run.stop;
  const SyncNotify notify = [&task](std::u16string_view code) { task.NotifyPage(code, u""); };
  int counter = 0;
  while (!*stop) {
    if (counter % kResendEvery == 0) {
      ResendWareWorkSections(parts, stop);
      ResendMaterialWorkSections(parts, stop);
    }
    if (counter % kSyncEvery == 0 && !*stop) {
      SyncCatalogue(run, task, notify);
      counter = 0;
    }
    if (parts.stopSignal->WaitOrStop(*stop, run.cycles.cycle)) return;
    counter += kCounterStep;
  }
}

}  // namespace

void keep_alive_thread(const KeepAliveParts& run, WorkerTask& task) {
  Trace::Write("start keep_alive_thread");
  if (run.parts.session->Read().localMode) {
    WaitForServer(run, task);
    return;
  }
  if (run.parts.session->Read().sessionId.empty()) {
    Trace::Write("Session id is empty");
    return;
  }
  KeepSessionAlive(run, task);
}

bool ProbeServer(const WorkerParts& parts) {
  const CClientConfig* config = parts.config;
  CHttpClientMgr* http = parts.http;
  const std::u16string url = config ? config->GetNetbarLoginURL() : u"";
  if (url.empty() || !http) {
    Trace::Write("login addr is empty: [%s][%s]", url, parts.session->Read().sessionId);
    return false;
  }
  std::u16string reply;
  return http->PostAndWait(url, BuildProbeRequest(), reply, kProbePoll);
}

void Logout(const WorkerParts& parts) {
  if (parts.session->Read().sessionId.empty()) return;
  const CClientConfig* config = parts.config;
  CHttpClientMgr* http = parts.http;
  const std::u16string url = config ? config->GetLogoutURL() : u"";
  if (url.empty() || !http) {
    Trace::Write("logout addr is empty: [%s]", url);
    return;
  }
  std::u16string jobId;
  if (http->PostNoWait(url, u"", jobId)) std::this_thread::sleep_for(kLogoutGrace);
}

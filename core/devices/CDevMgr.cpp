/*
 * Hands print jobs from worker threads to the host window's thread and waits a bounded time for
 * the outcome. Each Post* or HandOver* call checks the kind, copies the job, and Post sends
 * RunPosted with the request to the host. There, RunPrintRequest and Execute run the routine that
 * RunRoutine picks by kind. Await wakes on m_requestChanged as the request's started, done, ran
 * and result flags change under m_requestLock. Stop sets m_stopped, so later posts return
 * kNotTaken and queued requests end without printing.
 */
#include "devices/CDevMgr.h"

#include "envelope/CMainWndMgr.h"
#include "support/Trace.h"

namespace {

// What the host runs on its thread for a posted job.
void RunPosted(void* request) { CDevMgr::RunPrintRequest(static_cast<PrintRequest*>(request)); }

// An inclusive range in the enum's declared order, so each range check depends on how PrintKind
// lists its values.
bool KindIn(PrintKind kind, PrintKind first, PrintKind last) {
  return kind >= first && kind <= last;
}

bool Printed(HandOverResult result) { return result == HandOverResult::kPrinted; }

// The host thread works on its own copy, which stays alive through the request even if the caller
// gave up and returned.
template <typename Job>
std::shared_ptr<const void> CopyJob(const Job& job) {
  return std::make_shared<const Job>(job);
}

}  // namespace

// Post calls shared_from_this, so every CDevMgr must be owned by a shared_ptr; this is the only
// way shown to make one.
std::shared_ptr<CDevMgr> CDevMgr::Create() { return std::shared_ptr<CDevMgr>(new CDevMgr()); }

bool CDevMgr::Init() { return true; }

void CDevMgr::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    m_stopped = true;
  }
  m_requestChanged.notify_all();
}

// ---- Hand-over --------------------------------------------------------------

bool CDevMgr::PostCheckSheet(const CheckSheetJob& job, PrintKind kind) {
  if (!KindIn(kind, PrintKind::kCheckSheetA4, PrintKind::kCheckSheet80)) return false;
  // With printOutcome false, kPrinted means the routine ran, whatever it returned.
  return Printed(Post(CopyJob(job), kind, false));
}

HandOverResult CDevMgr::HandOverCheckSheet(const CheckSheetJob& job, PrintKind kind) {
  if (!KindIn(kind, PrintKind::kCheckSheetA4, PrintKind::kCheckSheet80))
    return HandOverResult::kFailed;
  return Post(CopyJob(job), kind);
}

bool CDevMgr::PostLabel(const LabelJob& job) { return Printed(HandOverLabel(job)); }

bool CDevMgr::PostMaterialHandover(const MaterialHandoverJob& job, PrintKind kind) {
  if (!KindIn(kind, PrintKind::kMaterialHandoverA4, PrintKind::kMaterialHandover80)) return false;
  return Printed(Post(CopyJob(job), kind));
}

bool CDevMgr::PostCashierHandover(const CashierHandoverJob& job, PrintKind kind) {
  if (!KindIn(kind, PrintKind::kCashierHandover58, PrintKind::kCashierHandover80)) return false;
  return Printed(Post(CopyJob(job), kind));
}

bool CDevMgr::PostReceipt(const ReceiptJob& job, PrintKind kind) {
  return Printed(HandOverReceipt(job, kind));
}

HandOverResult CDevMgr::HandOverLabel(const LabelJob& job) {
  return Post(CopyJob(job), PrintKind::kLabel);
}

// A kind that is no receipt's is refused before any host sees it: the
// routine of another form would fail it anyway.
HandOverResult CDevMgr::HandOverReceipt(const ReceiptJob& job, PrintKind kind) {
  if (!KindIn(kind, PrintKind::kReceipt58, PrintKind::kReceipt80)) return HandOverResult::kFailed;
  return Post(CopyJob(job), kind);
}

void CDevMgr::SetPrintTimeout(std::chrono::milliseconds timeout) {
  {
    std::lock_guard<std::mutex> lock(m_printLock);
    m_grid.SetPrintTimeout(timeout);
  }
  // The hand-over wait gets kHandOverMargin on top of the grid's time-out, so the grid gives up
  // first; a timeout t gives Await t + kHandOverMargin per wait.
  SetHandOverTimeout(timeout + kHandOverMargin);
}

void CDevMgr::SetHandOverTimeout(std::chrono::milliseconds timeout) {
  m_handOverMs = timeout.count();
}

std::chrono::milliseconds CDevMgr::HandOverTimeout() const {
  return std::chrono::milliseconds(m_handOverMs.load());
}

HandOverResult CDevMgr::Post(std::shared_ptr<const void> job, PrintKind kind, bool printOutcome) {
  const PexluneHost* host = CMainWndMgr::GetInstance().HostWindow();
  if (!host || !host->post) {
    Trace::Write("CDevMgr: no host thread to print on");
    return HandOverResult::kNotTaken;
  }
  auto request = std::make_shared<PrintRequest>();
  // The request holds its manager, so the manager outlives any request the host still has queued.
  request->owner = shared_from_this();
  request->job = std::move(job);
  request->kind = kind;
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    if (m_stopped) return HandOverResult::kNotTaken;
    // The self-reference keeps the request alive while the host holds only a raw pointer to it;
    // setting it under the lock after checking m_stopped ensures no request is queued once Stop
    // has run.
    request->self = request;
  }
  if (host->post(host->context, &RunPosted, request.get()) != 0) {
    Trace::Write("CDevMgr: the host refused the print job");
    std::lock_guard<std::mutex> lock(m_requestLock);
    // The host will never run it, so the self-reference is dropped to free the request.
    request->self.reset();
    return HandOverResult::kNotTaken;
  }
  const HandOverResult handedOver = Await(*request);
  if (handedOver != HandOverResult::kPrinted || !printOutcome) return handedOver;
  std::lock_guard<std::mutex> lock(m_requestLock);
  // result is written under m_requestLock by Execute, so it is read under the same lock.
  return request->result ? HandOverResult::kPrinted : HandOverResult::kFailed;
}

// Two bounded waits: for the host to take the job (it may be busy with other
// jobs), then for the job to end (the grid's own time-out bounds it). A job
// the worker gave up on is skipped if the host reaches it later. kPrinted
// here means only that the routine ran; Post looks at its result.
HandOverResult CDevMgr::Await(PrintRequest& request) {
  const auto bound = HandOverTimeout();
  std::unique_lock<std::mutex> lock(m_requestLock);
  m_requestChanged.wait_for(lock, bound,
                            [&] { return request.started || request.done || m_stopped; });
  // Either the bound passed or Stop woke the wait before the host took the job; marking it
  // abandoned makes Execute skip it if the host reaches it later.
  if (!request.started && !request.done) {
    request.abandoned = true;
    Trace::Write("CDevMgr: the host did not take the print job");
    return HandOverResult::kNotTaken;
  }
  // This second wait gets a fresh bound that starts once the host has taken the job.
  if (!m_requestChanged.wait_for(lock, bound, [&] { return request.done; })) {
    request.abandoned = true;
    Trace::Write("CDevMgr: the print job did not end in time");
    return HandOverResult::kFailed;
  }
  // done without ran means Execute skipped the job (stopped, abandoned or unknown kind), which
  // counts as a failure.
  return request.ran ? HandOverResult::kPrinted : HandOverResult::kFailed;
}

void CDevMgr::RunPrintRequest(PrintRequest* request) {
  if (!request || !request->owner) return;
  CDevMgr& owner = *request->owner;
  std::shared_ptr<PrintRequest> keep;
  {
    std::lock_guard<std::mutex> lock(owner.m_requestLock);
    // Taking the self-reference under the lock lets only one run claim the request; keep then
    // holds it alive until Execute returns.
    keep.swap(request->self);
  }
  if (!keep) return;  // already run: a request runs once
  owner.Execute(*keep);
}

void CDevMgr::Execute(PrintRequest& request) {
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    // Relies on kCheckSheetA4 and kReceipt80 being the first and last kinds, so anything outside
    // them has no routine.
    const bool known = KindIn(request.kind, PrintKind::kCheckSheetA4, PrintKind::kReceipt80);
    if (m_stopped || request.abandoned || !known) {
      request.done = true;
      m_requestChanged.notify_all();
      return;
    }
    request.started = true;
  }
  // Waking Await here ends its first wait, so the routine's run is timed by the second wait alone.
  m_requestChanged.notify_all();
  const bool result = RunRoutine(request);
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    request.result = result;
    request.ran = true;
    request.done = true;
  }
  m_requestChanged.notify_all();
}

bool CDevMgr::RunRoutine(const PrintRequest& request) {
  // The cast for each kind matches the job type that the Post or HandOver call for that kind
  // copied.
  const void* job = request.job.get();
  switch (request.kind) {
    case PrintKind::kCheckSheetA4:
      return PrintCheckSheetA4(*static_cast<const CheckSheetJob*>(job));
    case PrintKind::kCheckSheet58:
    case PrintKind::kCheckSheet80:
      return PrintCheckSheetThermal(*static_cast<const CheckSheetJob*>(job));
    case PrintKind::kLabel:
      return PrintLabel(*static_cast<const LabelJob*>(job));
    case PrintKind::kMaterialHandoverA4:
      return PrintMaterialHandoverA4(*static_cast<const MaterialHandoverJob*>(job));
    case PrintKind::kMaterialHandover58:
    case PrintKind::kMaterialHandover80:
      return PrintMaterialHandoverThermal(*static_cast<const MaterialHandoverJob*>(job));
    case PrintKind::kCashierHandover58:
    case PrintKind::kCashierHandover80:
      return PrintCashierHandoverThermal(*static_cast<const CashierHandoverJob*>(job));
    case PrintKind::kCashierHandoverA4:
      return PrintCashierHandoverA4(*static_cast<const CashierHandoverJob*>(job));
    case PrintKind::kReceipt58:
    case PrintKind::kReceipt80:
      return PrintReceipt(*static_cast<const ReceiptJob*>(job));
  }
  return false;
}

#include "operations/CashierHandover.h"

#include <ctime>
#include <optional>
#include <vector>

#include "config/CGlobalConfig.h"
#include "envelope/CallbackCodes.h"
#include "envelope/WorkerTask.h"
#include "operations/CSession.h"
#include "operations/CashierHandoverParts.h"
#include "operations/HandoverResend.h"
#include "operations/WorkerParts.h"
#include "store/CLocalDB.h"
#include "support/CLogMgr.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"
#include "support/Trace.h"

namespace {

using namespace CashierHandover;

constexpr std::u16string_view kLogRequest = u"收银交班:";
constexpr std::u16string_view kLogResult = u"收银交班结果:";

struct Outcome {
  bool result = false;
  std::u16string message{kHandoverUnknownFailure};
};

Outcome Refused(std::u16string_view message) { return {false, std::u16string(message)}; }

// What the steps learn about the shift and hand on to the next.
struct Shift {
  int mode = 0;
  Request request;
  NetbarInfo netbar;
  WareWorkSectionInfo closed;
};

void CloseSection(Shift& shift, std::int64_t now) {
  const Request& request = shift.request;
  WareWorkSectionInfo& closed = shift.closed;  // keeps its id, begin and work section
  closed.cashier = shift.netbar.cashier;
  closed.pre = request.pre;
  closed.sales = request.sales;
  closed.active = request.active;
  closed.odd = request.odd;
  closed.upload = request.upload;
  closed.save = request.save;
  closed.normalsales = request.normalSum;
  closed.manualsales = request.madeToOrderSum;
  closed.error = DifferenceText(request.error);
  closed.bSaveToServer = false;
  closed.bFinish = true;
  closed.nextSectionType = request.nextSectionType;
  closed.remarks = request.remark;
  closed.netbarid = shift.netbar.netbarid;
  closed.barid = shift.netbar.barID;
  closed.barName = shift.netbar.barName;
  closed.endTime = now;
  // Kept once made: a re-send must carry the same check id.
  if (closed.uuid.empty()) closed.uuid = Helpers::NewGuidText();
}

WareWorkSectionInfo NextSection(const Shift& shift, std::int64_t now) {
  WareWorkSectionInfo next;
  next.id = shift.closed.id + 1;
  next.pre = shift.closed.save;
  next.beginTime = now;
  next.cashier = shift.netbar.cashier;
  next.barName = shift.netbar.barName;
  next.sectionType = shift.request.nextSectionType;
  next.uuid = Helpers::NewGuidText();
  return next;
}

// The café record on this machine remembers the next shift for the next
// login. `ActiveNetbar` itself holds no cashier; the café set-up saved the
// café login's cashier in the record's entry, where an offline login finds
// it, so the entry keeps it.
bool RememberNextShift(CGlobalConfig& settings, const std::u16string& nextSectionType) {
  ActiveNetbarInfo record;
  if (!settings.GetActiveNetbar(record)) return false;
  ActiveNetbarInfo entry;
  if (settings.GetNetbarInfoByUser(record.userid, entry) && !entry.cashier.empty())
    record.cashier = entry.cashier;
  record.fixedworksection = nextSectionType;
  return settings.SetActiveNetbar(record);
}

// The café login's opening amount opened the shift just closed; the next
// one opens with what was left in the till, as its form will show.
void SpendOpeningAmount(CSession& session) {
  session.Update([](SessionState& state) { state.openingAmount.clear(); });
}

// The refusal, the settings and the request: nothing is stored yet.
std::optional<Outcome> Prepare(const WorkerParts& parts, CLocalDB& db, CGlobalConfig& settings,
                               std::u16string_view param, Shift& shift) {
  std::vector<WareWorkSectionInfo> pending;
  if (!db.QueryUploadWareWorkSection(pending)) return Outcome{};
  if (!pending.empty()) return Refused(kHandoverPending);
  SystemModeInfo modes;
  if (!settings.GetSystemMode(modes)) return Outcome{};
  shift.mode = modes.finishworksectionmode;
  ReadResult read = ReadRequest(param, parts.session->Read().openingAmount);
  if (read.found) parts.log->Post(std::u16string(kLogRequest) + std::u16string(param));
  if (!read.request) return Refused(read.failure);
  shift.request = std::move(*read.request);
  // A store left without an open section (by an older run) gets one first,
  // so the handover never closes a finished section a second time.
  if (!db.EnsureOpenWareWorkSection() || !db.QueryNetbarInfo(shift.netbar) ||
      !db.QueryCurrentWareWorkSection(shift.closed))
    return Outcome{};
  return std::nullopt;
}

Outcome Finish(const WorkerParts& parts, std::u16string_view param) {
  CLocalDB* db = parts.store;
  CGlobalConfig* settings = parts.settings;
  if (!db || !settings) return {};
  Shift shift;
  if (std::optional<Outcome> stop = Prepare(parts, *db, *settings, param, shift)) return *stop;
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  CloseSection(shift, now);
  shift.closed.WareDetails = BuildGoodsDocument(*db, shift.mode, shift.request.items);
  if (!db->FinishWareWorkSection(shift.closed, StockUpdates(shift.mode, shift.request.items),
                                 NextSection(shift, now)))
    return {};
  SpendOpeningAmount(*parts.session);
  if (!RememberNextShift(*settings, shift.request.nextSectionType)) return {};
  // A failed upload stays pending: the keep-alive worker retries it, and the
  // next handover waits for it, so the cashier is told it waits.
  ResendWareWorkSections(parts);
  const bool waiting = WareSectionWaits(*db, shift.closed.id);
  PrintSheet(parts, shift.netbar, shift.closed, shift.request);
  return {true, std::u16string(waiting ? kHandoverStoredLocally : kHandoverDone)};
}

}  // namespace

void SendHandoverResult(TaskArgs& args, std::u16string_view code, bool result,
                        std::u16string_view message) {
  CXmlDoc doc;
  const std::u16string payload = BuildReply(doc, args.head, result, std::nullopt, message);
  args.task->NotifyPage(code, payload);
}

void finish_worksection_thread(const WorkerParts& parts, TaskArgs& args) {
  Trace::Write("begin finish_worksection_thread");
  const Outcome outcome = Finish(parts, args.param);
  SendHandoverResult(args, CallbackCode::kFinishWorkSection, outcome.result, outcome.message);
  parts.log->Post(std::u16string(kLogResult) + outcome.message);
  Trace::Write("end finish_worksection_thread");
}

#include "operations/Checkout.h"

#include <ctime>
#include <string>
#include <utility>

#include "config/CClientConfig.h"
#include "config/CGlobalConfig.h"
#include "devices/CDevMgr.h"
#include "envelope/CallbackCodes.h"
#include "operations/CheckoutOrder.h"
#include "operations/CheckoutPrint.h"
#include "operations/CheckoutWares.h"
#include "operations/WorkerParts.h"
#include "operations/WorkerReply.h"
#include "store/CLocalDB.h"
#include "support/CLogMgr.h"
#include "support/Trace.h"

namespace {

constexpr std::u16string_view kSaleLogPrefix = u"销售商品: ";

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The paper of a stored sale, and what of it did not print; nothing when the
// service runs without a device manager, configuration or settings (a
// service set up without printing, whose settings cannot ask for paper).
CheckoutPaperMissed PrintStoredSale(const WorkerParts& parts, CLocalDB& db,
                                    const CheckoutRequest& request, const CheckoutOrder& order,
                                    std::int64_t now) {
  CDevMgr* devices = parts.devices;
  const CClientConfig* templates = parts.config;
  const CGlobalConfig* settings = parts.settings;
  if (!devices || !templates || !settings) return {};
  return PrintCheckout({*devices, *templates, *settings, db}, request, order, now);
}

struct CheckoutOutcome {
  bool stored = false;
  // For the cashier: why a request was refused, or what of a stored sale's
  // paper did not print; empty otherwise.
  std::u16string error;
};

std::u16string RefusalText(CheckoutReadStatus status) {
  switch (status) {
    case CheckoutReadStatus::kMoneyRefused:
      return std::u16string(kCheckoutMoneyRefused);
    case CheckoutReadStatus::kCountRefused:
      return std::u16string(kCheckoutCountRefused);
    case CheckoutReadStatus::kRead:
    case CheckoutReadStatus::kNoCheckout:
      break;
  }
  return {};
}

CheckoutOutcome LocalFailure(std::u16string error = {}) {
  Trace::Write("[Checkout]Local operation failed");
  return {false, std::move(error)};
}

// Steps 2 to 10 of a checkout. Every ware is checked against the store
// before the number is drawn, so a refused basket uses up no number.
CheckoutOutcome RunCheckout(const WorkerParts& parts, const std::u16string& param) {
  CheckoutRequest request;
  const CheckoutReadStatus read = ReadCheckoutRequest(param, request);
  if (read != CheckoutReadStatus::kNoCheckout) {
    parts.log->Post(std::u16string(kSaleLogPrefix) + param);
  }
  if (read != CheckoutReadStatus::kRead) return LocalFailure(RefusalText(read));
  CLocalDB* db = parts.store;
  if (!db) return LocalFailure();
  const CheckoutWares wares = ResolveCheckoutWares(*db, request);
  if (wares.status != CheckoutWaresStatus::kSellable) return LocalFailure(wares.refusal);
  const std::int64_t now = Now();
  CheckoutOrder order;
  // Drawing the number writes the counter, so a full disk can refuse the
  // sale there already; either way the cashier reads why ("磁盘空间不足").
  if (!MakeCheckoutOrder(*db, request, wares.rows, now, order)) {
    return LocalFailure(db->LastProblem());
  }
  if (!db->InserWareSale(order.units)) {
    Trace::Write("[Checkout]db operation failed");
    return {false, db->LastProblem()};
  }
  return {true, MissedPaperText(PrintStoredSale(parts, *db, request, order, now))};
}

}  // namespace

void checkout_thread(const WorkerParts& parts, TaskArgs& args) {
  Trace::Write("start checkout_thread");
  const CheckoutOutcome outcome = RunCheckout(parts, args.param);
  SendWorkerResult(args, CallbackCode::kCheckout, outcome.stored, std::nullopt, outcome.error);
  Trace::Write("end checkout_thread");
}

#include "operations/Checkout.h"

#include <ctime>

#include "config/CClientConfig.h"
#include "config/CGlobalConfig.h"
#include "devices/CDevMgr.h"
#include "envelope/CallbackCodes.h"
#include "operations/CheckoutOrder.h"
#include "operations/CheckoutPrint.h"
#include "operations/WorkerParts.h"
#include "operations/WorkerReply.h"
#include "store/CLocalDB.h"
#include "support/CLogMgr.h"
#include "support/Trace.h"

namespace {

constexpr std::u16string_view kSaleLogPrefix = u"销售商品: ";

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The paper of a stored sale; nothing when the service has no device manager
// or configuration (printing is then impossible anyway).
void PrintStoredSale(const WorkerParts& parts, CLocalDB& db, const CheckoutRequest& request,
                     const CheckoutOrder& order, std::int64_t now) {
  CDevMgr* devices = parts.devices;
  const CClientConfig* templates = parts.config;
  const CGlobalConfig* settings = parts.settings;
  if (!devices || !templates || !settings) return;
  PrintCheckout({*devices, *templates, *settings, db}, request, order, now);
}

struct CheckoutOutcome {
  bool stored = false;
  std::u16string_view error;  // for the cashier; empty but for a refused figure
};

std::u16string_view RefusalText(CheckoutReadStatus status) {
  switch (status) {
    case CheckoutReadStatus::kMoneyRefused:
      return kCheckoutMoneyRefused;
    case CheckoutReadStatus::kCountRefused:
      return kCheckoutCountRefused;
    case CheckoutReadStatus::kRead:
    case CheckoutReadStatus::kNoCheckout:
      break;
  }
  return {};
}

// Steps 2 to 10 of a checkout.
CheckoutOutcome RunCheckout(const WorkerParts& parts, const std::u16string& param) {
  CheckoutRequest request;
  const CheckoutReadStatus read = ReadCheckoutRequest(param, request);
  if (read != CheckoutReadStatus::kNoCheckout) {
    parts.log->Post(std::u16string(kSaleLogPrefix) + param);
  }
  if (read != CheckoutReadStatus::kRead) {
    Trace::Write("[Checkout]Local operation failed");
    return {false, RefusalText(read)};
  }
  CLocalDB* db = parts.store;
  const std::int64_t now = Now();
  CheckoutOrder order;
  if (!db || !MakeCheckoutOrder(*db, request, now, order)) {
    Trace::Write("[Checkout]Local operation failed");
    return {};
  }
  if (!db->InserWareSale(order.units)) {
    Trace::Write("[Checkout]db operation failed");
    return {};
  }
  PrintStoredSale(parts, *db, request, order, now);
  return {true, {}};
}

}  // namespace

void checkout_thread(const WorkerParts& parts, TaskArgs& args) {
  Trace::Write("start checkout_thread");
  const CheckoutOutcome outcome = RunCheckout(parts, args.param);
  SendWorkerResult(args, CallbackCode::kCheckout, outcome.stored, std::nullopt, outcome.error);
  Trace::Write("end checkout_thread");
}

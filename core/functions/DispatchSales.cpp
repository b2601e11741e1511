// Family 4: the sales list and the checkout (each on a worker, the checkout
// subject to its spacing rule) and disabling a sold unit.
#include "functions/FunctionHandlers.h"
#include "functions/HandlerSupport.h"
#include "operations/Checkout.h"
#include "operations/CheckoutSpacing.h"
#include "operations/SalesQueries.h"
#include "service/CServiceManager.h"
#include "support/CXmlDoc.h"

namespace {

// The id is matched exactly; it is handed to the store as a value, so a quote
// or a wildcard in it matches no other row.
bool DisableSale(const std::u16string& param) {
  CXmlDoc request;
  if (!FindParamElement(request, param, u"DisableSales")) return false;
  return LocalStore().DisableWareSaleById(request.GetAttr(u"id"));
}

// Starts checkout_thread with copies of the head and the `Param` text, unless
// another checkout started less than four seconds earlier (CheckoutSpacing).
// The start is recorded before the thread is created, so a failed start also
// holds off the next four seconds. False: refused or not started; no callback
// follows. A refusal tells the cashier in `error` how long to wait, since the
// page otherwise shows a bare failure for a sale that is merely too early.
bool StartCheckout(const CallHead& head, std::u16string param, std::u16string& error) {
  const CheckoutSpacing::Decision decision = CheckoutSpacing::Instance().TryStart();
  if (!decision.accepted) {
    error = CheckoutSpacing::RefusalText(decision.secondsLeft);
    return false;
  }
  return CServiceManager::GetInstance().StartRequestWorker(checkout_thread, head, std::move(param));
}

}  // namespace

void QueryWareSalesFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  StartWorkerAndReply(request, head, reply, query_waresales_thread, ParamText(request));
}

void DisableWareSaleFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  const bool disabled = DisableSale(ParamText(request));
  reply = BuildReply(request, head, disabled);
}

void CheckoutFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  std::u16string error;
  const bool started = StartCheckout(head, ParamText(request), error);
  reply = BuildReply(request, head, started, std::nullopt, error);
}

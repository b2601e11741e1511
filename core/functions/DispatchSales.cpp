// Family 4: the sales list and the checkout (each on a worker, the checkout
// subject to its spacing rule) and disabling a sold unit.
#include "functions/FunctionHandlers.h"
#include "functions/HandlerSupport.h"
#include "operations/Checkout.h"
#include "operations/SalesQueries.h"
#include "support/CXmlDoc.h"

namespace {

// The id is matched exactly; it is handed to the store as a value, so a quote
// or a wildcard in it matches no other row.
bool DisableSale(const std::u16string& param) {
  CXmlDoc request;
  if (!FindParamElement(request, param, u"DisableSales")) return false;
  return LocalStore().DisableWareSaleById(request.GetAttr(u"id"));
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
  const bool started = StartCheckout(head, ParamText(request));
  reply = BuildReply(request, head, started);
}

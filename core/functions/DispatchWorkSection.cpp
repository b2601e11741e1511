// Family 5: the cashier handover screen. The figures of the current section,
// the handover itself and the ware stock-take sheet come from workers; the
// remainder check answers at once.
#include "functions/FunctionHandlers.h"
#include "functions/HandlerSupport.h"
#include "operations/CashierHandover.h"
#include "operations/CountChecks.h"
#include "operations/SectionQueries.h"

void CurrentSectionFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  StartWorkerAndReply(request, head, reply, query_salesworksection_thread, u"");
}

void FinishSectionFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  StartWorkerAndReply(request, head, reply, finish_worksection_thread, ParamText(request),
                      kHandoverStartedBody);
}

void PrintWareCheckFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  StartWorkerAndReply(request, head, reply, print_ware_check_thread, u"");
}

void CheckWareCountFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  const RemainderCheck check = CheckWareCount(ParamText(request));
  reply = BuildReply(request, head, check.accepted, RemainderCheckBody(kCheckWareCount, check));
}

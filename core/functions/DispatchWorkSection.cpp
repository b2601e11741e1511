// Family 5: the cashier handover screen. The figures of the current section,
// the handover itself and the ware stock-take sheet come from workers; the
// remainder check and the count of handovers waiting for the server answer
// at once.
#include <optional>
#include <string>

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

void QueryUnsentWorkSectionsFunction(CXmlDoc& request, const CallHead& head,
                                     std::u16string& reply) {
  const std::optional<std::u16string> body = UnsentWorkSectionsBody(LocalStore());
  reply = BuildReply(request, head, body.has_value(), body);
}

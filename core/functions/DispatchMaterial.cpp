// Family 3: the material side of the shift. The material list for the
// handover form, the handover itself and the material stock-take sheet come
// from workers; the remainder check answers at once.
#include "functions/FunctionHandlers.h"
#include "functions/HandlerSupport.h"
#include "operations/CashierHandover.h"
#include "operations/CountChecks.h"
#include "operations/MaterialHandover.h"
#include "operations/SectionQueries.h"

void MaterialListFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  StartWorkerAndReply(request, head, reply, query_metarialworksection_thread, u"");
}

// Material stocks change only through the handover and the catalogue
// synchronisation, never from the page.
void SetMaterialStockFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  reply = BuildReply(request, head, false);
}

void FinishMaterialSectionFunction(CXmlDoc& request, const CallHead& head,
                                   std::u16string& reply) {
  StartWorkerAndReply(request, head, reply, finish_metarial_worksection_thread,
                      ParamText(request), kHandoverStartedBody);
}

void PrintMaterialCheckFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  StartWorkerAndReply(request, head, reply, print_material_check_thread, u"");
}

void CheckMaterialCountFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  const RemainderCheck check = CheckMaterialCount(LocalStore(), ParamText(request));
  reply =
      BuildReply(request, head, check.accepted, RemainderCheckBody(kCheckMaterialCount, check));
}

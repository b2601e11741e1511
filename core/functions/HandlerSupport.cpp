/*
 * Glue the handlers share: reaching the service's local store, reading the Param fragment, and
 * turning a worker start into a reply.
 */
#include "functions/HandlerSupport.h"

#include "support/CXmlDoc.h"

CLocalDB& LocalStore() {
  // A function-local static, created once on first use, so LocalStore never hands back a null
  // reference before the service has a store.
  static CLocalDB unopened;
  CLocalDB* db = CServiceManager::GetInstance().GetLocalDB();
  return db ? *db : unopened;
}

std::u16string ParamText(CXmlDoc& request) {
  std::u16string param;
  ReadParam(request, param);
  return param;
}

bool FindParamElement(CXmlDoc& doc, std::u16string_view param, std::u16string_view element) {
  doc.Parse(param);  // a damaged fragment is read as far as its index reaches
  return doc.Find(element);
}

void StartWorkerAndReply(CXmlDoc& request, const CallHead& head, std::u16string& reply,
                         CServiceManager::RequestProcedure procedure, std::u16string param,
                         std::optional<std::u16string_view> body) {
  const bool started =
      CServiceManager::GetInstance().StartRequestWorker(procedure, head, std::move(param));
  reply = BuildReply(request, head, started, body);
}

#include "gateway/Dispatcher.h"

#include "functions/RoutingTable.h"
#include "support/CXmlDoc.h"
#include "support/Trace.h"

std::u16string CallFunction(std::u16string_view request) {
  CXmlDoc doc;
  CallHead head;
  std::u16string reply;
  doc.Parse(request);  // an ill-formed envelope is read as far as the index reaches
  if (!ReadHead(doc, head)) {
    Trace::Write("invaild command from js, [%d][%d]", head.MainID, head.SubID);
    return reply;
  }
  const FunctionRoute* route = FindRoute(head.MainID, head.SubID);
  if (!route) return reply;
  // Every handler's first step, so the trace reads call by call.
  TraceFunctionCall(*route);
  route->handler(doc, head, reply);
  return reply;
}

// Family 0: the page's check that the core answers, and test data for a
// demonstration store.
#include "functions/FunctionHandlers.h"
#include "functions/HandlerSupport.h"
#include "functions/TestData.h"
#include "support/CXmlDoc.h"

namespace {

// The page checks with this reply that the control answers at all.
std::u16string TestBody() {
  CXmlDoc body;
  body.Parse(u"");
  body.Append(u"Test");
  body.Enter();
  body.Append(u"TestString", u"Tillora core is answering");
  body.Append(u"TestNumber", 777);
  return body.GetText();
}

}  // namespace

void TestReplyFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  reply = BuildReply(request, head, true, TestBody());
}

// A diagnostic aid: what the store made of the data is not reported.
void GenerateTestDataFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  GenerateTestData(LocalStore());
  reply = BuildReply(request, head, true);
}

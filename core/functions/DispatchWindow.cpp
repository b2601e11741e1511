// Family 7: the host window, through the host's own window operations.
#include "functions/FunctionHandlers.h"
#include "envelope/CMainWndMgr.h"
#include "support/CXmlDoc.h"

namespace {

using WindowOperation = void (CMainWndMgr::*)();

// The request is cleared before the operation runs, as every family does
// before it builds its reply.
void RunAndReply(CXmlDoc& request, const CallHead& head, std::u16string& reply,
                 WindowOperation operation) {
  request.Parse(u"");
  (CMainWndMgr::GetInstance().*operation)();
  reply = BuildReply(request, head, true);
}

}  // namespace

// Closing answers nothing: the page goes with the window.
void CloseWindowFunction(CXmlDoc&, const CallHead&, std::u16string&) {
  CMainWndMgr::GetInstance().CloseHost();
}

void MinimizeWindowFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  RunAndReply(request, head, reply, &CMainWndMgr::MinimizeHost);
}

void MaximizeWindowFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  RunAndReply(request, head, reply, &CMainWndMgr::MaximizeHost);
}

void RestoreWindowFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  RunAndReply(request, head, reply, &CMainWndMgr::RestoreHost);
}

void RestartHostFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  RunAndReply(request, head, reply, &CMainWndMgr::RestartHost);
}

// Family 2's login functions: the user login (2/4) and the café login (2/6),
// each answered at once while its worker runs and reports with "cb-1-2" or
// "cb-1-3", and the start of the keep-alive worker (2/7).
#include <optional>
#include <string_view>

#include "functions/FunctionHandlers.h"
#include "envelope/CallbackCodes.h"
#include "envelope/TaskArgs.h"
#include "functions/HandlerSupport.h"
#include "operations/SessionLogin.h"
#include "operations/WorkerReply.h"
#include "service/CServiceManager.h"
#include "support/CXmlDoc.h"
#include "support/Trace.h"

namespace {

// The immediate answer of a login: the result follows through the callback.
constexpr std::u16string_view kLoggingInRemark =
    u"<Remark>状态显示正在登录，稍后异步的通过回调将结果返回</Remark>";

std::optional<std::u16string_view> PageBody(const LoginOutcome& outcome) {
  if (outcome.body.empty()) return std::nullopt;
  return outcome.body;
}

void login_user_thread(const WorkerParts& parts, TaskArgs& args) {
  Trace::Write("start login_user_thread");
  const LoginOutcome outcome = RunUserLogin(parts, args.param);
  SendWorkerResult(args, CallbackCode::kUserLogin, outcome.result, PageBody(outcome));
  Trace::Write("end login_user_thread");
}

void login_netbar_thread(const WorkerParts& parts, TaskArgs& args) {
  Trace::Write("start login_netbar_thread");
  const LoginOutcome outcome = RunNetbarLogin(parts, args.param);
  SendWorkerResult(args, CallbackCode::kNetbarLogin, outcome.result, PageBody(outcome));
  Trace::Write("end login_netbar_thread");
}

}  // namespace

void UserLoginFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  StartWorkerAndReply(request, head, reply, login_user_thread, ParamText(request),
                      kLoggingInRemark);
}

void NetbarLoginFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  StartWorkerAndReply(request, head, reply, login_netbar_thread, ParamText(request),
                      kLoggingInRemark);
}

void StartKeepAliveFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  const bool started = CServiceManager::GetInstance().StartKeepAlive();
  reply = BuildReply(request, head, started, std::u16string_view(u"<Remark/>"));
}

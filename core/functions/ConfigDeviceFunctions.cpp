// Family 2's settings and device functions: save and read the settings
// document (2/0, 2/1), list printers and ports (2/2), check the lock password
// (2/5), start the barcode monitor (2/8) and print a test page on a chosen
// printer (2/10, answered later with "cb-1-12").
#include <optional>
#include <vector>

#include "functions/FunctionHandlers.h"
#include "functions/HandlerSupport.h"
#include "operations/PrintTestPage.h"
#include "service/CServiceManager.h"
#include "support/CXmlDoc.h"

namespace {

CGlobalConfig* Settings() { return CServiceManager::GetInstance().GetGlobalConfig(); }

// The page sends the whole settings document back as it edited it.
bool SaveSettings(const std::u16string& param) {
  CXmlDoc request;
  CGlobalConfig* settings = Settings();
  if (!settings || !FindParamElement(request, param, u"Config")) return false;
  std::u16string text = request.GetText();
  if (!settings->SaveGlobalConfig(text)) return false;
  // The port may have changed: the barcode monitor reads it again.
  CServiceManager::GetInstance().m_barcodeReopen = true;
  return true;
}

std::optional<std::u16string> DeviceList() {
  CDevMgr* devices = CServiceManager::GetInstance().GetDevMgr();
  std::vector<std::u16string> printers;
  std::vector<std::u16string> ports;
  if (!devices || !devices->ListPrinters(printers) || !devices->ListPorts(ports))
    return std::nullopt;
  CXmlDoc body;
  body.Parse(u"");
  body.Append(u"Devicelist");
  body.Enter();
  for (const std::u16string& name : printers) {
    body.Append(u"Printer");
    body.SetAttr(u"name", name);
  }
  for (const std::u16string& name : ports) {
    body.Append(u"Com");
    body.SetAttr(u"name", name);
  }
  return body.GetText();
}

bool PasswordMatches(const std::u16string& param) {
  CXmlDoc request;
  CGlobalConfig* settings = Settings();
  if (!settings || !FindParamElement(request, param, u"CheckLockPW")) return false;
  UserInfo user;
  if (!settings->GetUserInfo(user)) return false;
  return request.GetAttr(u"pw") == user.pw;
}

std::u16string EmptyRemark() {
  CXmlDoc body;
  body.Parse(u"");
  body.Append(u"Remark");
  return body.GetText();
}

}  // namespace

void SetConfigFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  reply = BuildReply(request, head, SaveSettings(ParamText(request)));
}

void GetConfigFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  std::u16string text;
  CGlobalConfig* settings = Settings();
  const bool read = settings && settings->LoadGlobalConfig(text);
  reply = read ? BuildReply(request, head, true, text) : BuildReply(request, head, false);
}

void GetDeviceFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  const std::optional<std::u16string> body = DeviceList();
  reply = BuildReply(request, head, body.has_value(), body);
}

void VerifyUserPasswordFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  reply = BuildReply(request, head, PasswordMatches(ParamText(request)));
}

void StartBarcodeMonitorFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  const bool started = CServiceManager::GetInstance().StartBarcodeMonitor();
  reply = BuildReply(request, head, started, EmptyRemark());
}

void PrintTestPageFunction(CXmlDoc& request, const CallHead& head, std::u16string& reply) {
  StartWorkerAndReply(request, head, reply, print_test_page_thread, ParamText(request));
}

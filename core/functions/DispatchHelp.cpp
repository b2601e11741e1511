// Family 8: the cashier's help page, which the host opens.
#include "functions/FunctionHandlers.h"
#include "envelope/CMainWndMgr.h"

namespace {
// The cashier's guide to the counter screens.
constexpr char kHelpAddress[] = "https://help.tillora.example/counter";
}  // namespace

// Opening the page answers nothing; a failure to open it is not reported.
void OpenHelpFunction(CXmlDoc&, const CallHead&, std::u16string&) {
  CMainWndMgr::GetInstance().OpenUrl(kHelpAddress);
}

// The cashier handover sheet: template by paper (".nolist" without the ware
// table), times per paper, the figures of the closed section and one row per
// line in the page's order.
#include "config/CClientConfig.h"
#include "config/CGlobalConfig.h"
#include "devices/CDevMgr.h"
#include "operations/CashierHandoverParts.h"
#include "operations/CountChecks.h"
#include "operations/WorkerParts.h"
#include "support/Helpers.h"
#include "support/Trace.h"

namespace CashierHandover {
namespace {

void FillFigures(CashierHandoverJob& job, const NetbarInfo& netbar,
                 const WareWorkSectionInfo& closed, const Request& request, Paper paper) {
  job.netbarName = netbar.netbarname;
  job.beginTime = SheetTimeText(paper, closed.beginTime);
  job.endTime = SheetTimeText(paper, closed.endTime);
  job.barName = netbar.barName;
  job.sectionType = closed.sectionType;
  job.cashier = closed.cashier;
  job.pre = Helpers::MoneyText(closed.pre);
  job.salesCount = Helpers::IntText(request.totalSold);
  job.sales = Helpers::MoneyText(request.sales);
  job.active = Helpers::MoneyText(request.active);
  job.odd = Helpers::MoneyText(request.odd);
  job.upload = Helpers::MoneyText(request.upload);
  job.save = Helpers::MoneyText(request.save);
  job.error = closed.error;
}

// A repeated name prints its last line each time it was sent. A line the
// catalogue does not know keeps the name the page showed.
void FillRows(CashierHandoverJob& job, const Request& request) {
  for (const std::u16string& id : request.pageOrder) {
    auto found = request.items.find(id);
    if (found == request.items.end()) continue;
    const Line& line = found->second;
    const std::u16string& name = line.displayName.empty() ? id : line.displayName;
    job.rows.push_back({name, Helpers::IntText(line.odd), Helpers::IntText(line.sales)});
  }
}

}  // namespace

void PrintSheet(const WorkerParts& parts, const NetbarInfo& netbar,
                const WareWorkSectionInfo& closed, const Request& request) {
  CGlobalConfig* settings = parts.settings;
  CClientConfig* config = parts.config;
  CDevMgr* devices = parts.devices;
  JiaoJieBanPrintInfo print;
  if (!settings || !config || !devices || !settings->GetJiaoJieBanPrint(print) || !print.Enable)
    return;
  const std::optional<Paper> paper = PaperOf(print.PrinterPaperType);
  if (!paper) return;
  const PrintFormEntry* form = FindPrintForm(PrintForm::kCashierHandover, *paper);
  CashierHandoverJob job;
  job.printer = print.Printer;
  job.templatePath = FormTemplatePath(*config, *form, print.PrintWareList);
  job.fontSize = static_cast<std::uint32_t>(print.FontSize);
  FillFigures(job, netbar, closed, request, *paper);
  if (print.PrintWareList) FillRows(job, request);
  if (!devices->PostCashierHandover(job, form->kind)) Trace::Write("handover sheet not printed");
}

}  // namespace CashierHandover

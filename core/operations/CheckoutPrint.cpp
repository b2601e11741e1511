#include "operations/CheckoutPrint.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "config/CClientConfig.h"
#include "config/CGlobalConfig.h"
#include "devices/CDevMgr.h"
#include "devices/PrintForms.h"
#include "support/Helpers.h"
#include "support/Trace.h"

namespace {

constexpr int kMadeToOrder = 2;

std::uint32_t FontSize(int size) { return static_cast<std::uint32_t>(std::max(size, 0)); }

std::u16string LabelWareName(const WareSaleInfo& unit) {
  return unit.remark.empty() ? unit.wareName : unit.wareName + u"(" + unit.remark + u")";
}

// 58 or 80 mm; a receipt has no A4 form.
const PrintFormEntry* ReceiptFormFor(std::u16string_view paperType) {
  const std::optional<Paper> paper = PaperOf(paperType);
  return paper ? FindPrintForm(PrintForm::kReceipt, *paper) : nullptr;
}

ReceiptJob MakeReceiptJob(const XiaoPiaoPrintInfo& settings, const CheckoutRequest& request,
                          const CheckoutOrder& order, std::int64_t now) {
  ReceiptJob job;
  job.printer = settings.Printer;
  job.fontSize = FontSize(settings.FontSize);
  job.title = settings.title;
  job.tail = settings.tail;
  job.siteNo = request.seatNo;
  job.time = Helpers::CompactDateTimeText(now);
  job.total = Helpers::MoneyText(request.totalPrice);
  job.pay = Helpers::MoneyText(request.pay);
  job.odd = Helpers::MoneyText(request.change);
  job.lines = order.lines;
  return job;
}

constexpr std::u16string_view kPrintBroken = u"打印功能异常";

// Only asked once a job failed: listing the printers costs a round trip to
// the scheduler, and the common case prints.
std::u16string FailureReason(const CDevMgr& devices, const std::u16string& printer) {
  if (printer.empty()) return std::u16string(kPrintBroken);
  std::vector<std::u16string> printers;
  const bool installed = devices.ListPrinters(printers) &&
                         std::find(printers.begin(), printers.end(), printer) != printers.end();
  return installed ? std::u16string(kPrintBroken) : u"未找到打印机：" + printer;
}

// One job of a series: a failed job is traced and the series goes on (the
// printer may take the next label or the next copy); once the host did not
// take the job at all the series ends, since every further job would wait
// out the same hand-over bound for nothing. The series keeps the reason of
// its first failure.
void RecordJob(const CheckoutPrinting& printing, HandOverResult result,
               const std::u16string& printer, const char* failureTrace, PrintSeries& series) {
  if (result == HandOverResult::kPrinted) return;
  Trace::Write(failureTrace);
  if (series.missed.empty()) {
    series.missed = result == HandOverResult::kNotTaken
                        ? std::u16string(kPrintBroken)
                        : FailureReason(printing.devices, printer);
  }
  series.hostGone = result == HandOverResult::kNotTaken;
}

int CountMadeToOrder(const CheckoutOrder& order) {
  return static_cast<int>(std::count_if(
      order.units.begin(), order.units.end(),
      [](const WareSaleInfo& unit) { return unit.wareProp == kMadeToOrder; }));
}

// The receipt form the settings ask for; none when receipts are off or the
// paper has no receipt form.
const PrintFormEntry* AskedReceiptForm(const CheckoutPrinting& printing,
                                       XiaoPiaoPrintInfo& settings) {
  if (!printing.settings.GetXiaoPiaoPrint(settings) || !settings.Enable || !settings.AutoPrint) {
    return nullptr;
  }
  return ReceiptFormFor(settings.PrinterPaperType);
}

}  // namespace

PrintSeries PrintCheckoutLabels(const CheckoutPrinting& printing, const CheckoutRequest& request,
                                const CheckoutOrder& order) {
  PrintSeries series;
  const int labels = CountMadeToOrder(order);
  if (labels == 0) return series;  // nothing to label: the settings need not be read
  BuGanJiaoPrintInfo settings;
  if (!printing.settings.GetBuGanJiaoPrint(settings) || !settings.Enable) return series;
  // Labels asked for but without the café's name to put on them.
  NetbarInfo netbar;
  if (!printing.db.QueryNetbarInfo(netbar)) return {std::u16string(kPrintBroken), false};
  LabelJob job;
  job.printer = settings.Printer;
  job.fontSize = FontSize(settings.FontSize);
  job.templatePath = FormTemplatePath(printing.templates, *FindPrintForm(PrintForm::kLabel));
  job.netbarName = netbar.netbarname;
  job.siteNo = request.seatNo;
  int label = 0;
  for (const WareSaleInfo& unit : order.units) {
    if (unit.wareProp != kMadeToOrder) continue;
    ++label;
    job.time = Helpers::ClockText(unit.time);
    job.orderId = Helpers::IntText(order.orderNo) + u"(" + Helpers::IntText(label) + u"/" +
                  Helpers::IntText(labels) + u")";
    job.wareName = LabelWareName(unit);
    job.price = u"¥" + Helpers::MoneyText(unit.price);
    RecordJob(printing, printing.devices.HandOverLabel(job), job.printer,
              "[Checkout]label print failed", series);
    if (series.hostGone) break;
  }
  return series;
}

PrintSeries PrintCheckoutReceipts(const CheckoutPrinting& printing, const CheckoutRequest& request,
                                  const CheckoutOrder& order, std::int64_t now, bool hostGone) {
  PrintSeries series;
  XiaoPiaoPrintInfo settings;
  const PrintFormEntry* form = AskedReceiptForm(printing, settings);
  if (!form) return series;
  if (hostGone) return {std::u16string(kPrintBroken), true};
  ReceiptJob job = MakeReceiptJob(settings, request, order, now);
  job.templatePath = FormTemplatePath(printing.templates, *form);
  const int copies = std::max(settings.Number, 1);
  for (int copy = 0; copy < copies && !series.hostGone; ++copy) {
    RecordJob(printing, printing.devices.HandOverReceipt(job, form->kind), job.printer,
              "[Checkout]receipt print failed", series);
  }
  return series;
}

CheckoutPaperMissed PrintCheckout(const CheckoutPrinting& printing, const CheckoutRequest& request,
                                  const CheckoutOrder& order, std::int64_t now) {
  const PrintSeries labels = PrintCheckoutLabels(printing, request, order);
  const PrintSeries receipts =
      PrintCheckoutReceipts(printing, request, order, now, labels.hostGone);
  return {labels.missed, receipts.missed};
}

std::u16string MissedPaperText(const CheckoutPaperMissed& missed) {
  std::u16string text;
  if (!missed.labels.empty()) text += u"订单标签未打印：" + missed.labels;
  if (!missed.receipts.empty()) {
    if (!text.empty()) text += u"；";
    text += u"小票未打印：" + missed.receipts;
  }
  return text.empty() ? text : u"销售已保存，但" + text;
}

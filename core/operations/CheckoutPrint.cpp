#include "operations/CheckoutPrint.h"

#include <algorithm>
#include <optional>
#include <string_view>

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

// One job of a series: a failed job is traced and the series goes on (the
// printer may take the next label or the next copy); false only when the
// host did not take the job at all, since every further job would wait out
// the same hand-over bound for nothing.
bool HostTookJob(HandOverResult result, const char* failureTrace) {
  if (result != HandOverResult::kPrinted) Trace::Write(failureTrace);
  return result != HandOverResult::kNotTaken;
}

}  // namespace

bool PrintCheckoutLabels(const CheckoutPrinting& printing, const CheckoutRequest& request,
                         const CheckoutOrder& order) {
  const auto madeToOrder = [](const WareSaleInfo& unit) { return unit.wareProp == kMadeToOrder; };
  const int labels =
      static_cast<int>(std::count_if(order.units.begin(), order.units.end(), madeToOrder));
  if (labels == 0) return true;  // nothing to label: the settings need not be read
  NetbarInfo netbar;
  BuGanJiaoPrintInfo settings;
  if (!printing.db.QueryNetbarInfo(netbar) || !printing.settings.GetBuGanJiaoPrint(settings) ||
      !settings.Enable) {
    return true;
  }
  LabelJob job;
  job.printer = settings.Printer;
  job.fontSize = FontSize(settings.FontSize);
  job.templatePath = FormTemplatePath(printing.templates, *FindPrintForm(PrintForm::kLabel));
  job.netbarName = netbar.netbarname;
  job.siteNo = request.seatNo;
  int label = 0;
  for (const WareSaleInfo& unit : order.units) {
    if (!madeToOrder(unit)) continue;
    ++label;
    job.time = Helpers::ClockText(unit.time);
    job.orderId = Helpers::IntText(order.orderNo) + u"(" + Helpers::IntText(label) + u"/" +
                  Helpers::IntText(labels) + u")";
    job.wareName = LabelWareName(unit);
    job.price = u"¥" + Helpers::MoneyText(unit.price);
    if (!HostTookJob(printing.devices.HandOverLabel(job), "[Checkout]label print failed")) {
      return false;
    }
  }
  return true;
}

bool PrintCheckoutReceipts(const CheckoutPrinting& printing, const CheckoutRequest& request,
                           const CheckoutOrder& order, std::int64_t now) {
  XiaoPiaoPrintInfo settings;
  if (!printing.settings.GetXiaoPiaoPrint(settings) || !settings.Enable || !settings.AutoPrint) {
    return true;
  }
  const PrintFormEntry* form = ReceiptFormFor(settings.PrinterPaperType);
  if (!form) return true;
  ReceiptJob job = MakeReceiptJob(settings, request, order, now);
  job.templatePath = FormTemplatePath(printing.templates, *form);
  const int copies = std::max(settings.Number, 1);
  for (int copy = 0; copy < copies; ++copy) {
    if (!HostTookJob(printing.devices.HandOverReceipt(job, form->kind),
                     "[Checkout]receipt print failed")) {
      return false;
    }
  }
  return true;
}

// A host that did not take a label gets no receipt either.
void PrintCheckout(const CheckoutPrinting& printing, const CheckoutRequest& request,
                   const CheckoutOrder& order, std::int64_t now) {
  if (!PrintCheckoutLabels(printing, request, order)) return;
  PrintCheckoutReceipts(printing, request, order, now);
}

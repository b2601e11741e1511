#include "operations/PrintTestPage.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "config/CClientConfig.h"
#include "config/CGlobalConfig.h"
#include "devices/CDevMgr.h"
#include "devices/PrintForms.h"
#include "envelope/CallbackCodes.h"
#include "envelope/WorkerTask.h"
#include "operations/WorkerParts.h"
#include "store/CLocalDB.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"
#include "support/Trace.h"

namespace {

constexpr std::u16string_view kNoPrinter = u"未选择打印机，打印失败";
constexpr std::u16string_view kUnknownKind = u"测试页类型错误，打印失败";
constexpr std::u16string_view kPrintFailed = u"打印功能异常，打印失败";
// The test page stands for no sale: its seat and order number say so.
constexpr std::u16string_view kTestSeat = u"测试";
constexpr std::u16string_view kTestOrder = u"0(1/1)";
// The template's own font sizes: the grid refuses 0 and keeps them, so the
// page looks as the form was designed whatever the settings hold.
constexpr std::uint32_t kTemplateFontSize = 0;

struct TestPageRequest {
  std::u16string printer;
  std::u16string kind;
};

struct TestPageOutcome {
  bool printed = false;
  std::u16string error;
};

// Where the page was printed; empty texts before a café is bound, which
// must not keep the owner from testing a printer.
struct Venue {
  std::u16string cafe;
  std::u16string bar;
};

TestPageRequest ReadRequest(std::u16string_view param) {
  CXmlDoc doc;
  doc.Parse(param);  // a damaged fragment is read as far as its index reaches
  TestPageRequest request;
  if (!doc.Find(kPrintTestPage)) return request;
  request.printer = doc.GetAttr(u"printer");
  request.kind = doc.GetAttr(u"kind");
  return request;
}

// Only an installed printer is asked: CUPS would otherwise keep the job of
// a printer that does not exist until the hand-over gives up on it.
bool PrinterInstalled(const CDevMgr& devices, const std::u16string& printer) {
  std::vector<std::u16string> printers;
  return devices.ListPrinters(printers) &&
         std::find(printers.begin(), printers.end(), printer) != printers.end();
}

Venue VenueOf(const WorkerParts& parts) {
  CLocalDB* db = parts.store;
  NetbarInfo netbar;
  if (!db || !db->QueryNetbarInfo(netbar)) return {};
  return {netbar.netbarname, netbar.barName};
}

// Each fact on a line of its own, then two sample wares, so the columns and
// the totals below them can be checked too.
ReceiptJob TestReceipt(const std::u16string& printer, const Venue& venue, std::int64_t now) {
  ReceiptJob job;
  job.printer = printer;
  job.fontSize = kTemplateFontSize;
  job.title = std::u16string(kTestPageTitle);
  job.tail = u"请检查纸张与字迹是否清晰";
  job.siteNo = std::u16string(kTestSeat);
  job.time = Helpers::CompactDateTimeText(now);
  job.lines = {{u"网吧：" + venue.cafe, {}, {}, {}},
               {u"吧台：" + venue.bar, {}, {}, {}},
               {u"打印机：" + printer, {}, {}, {}},
               {u"测试商品一", u"1.00", u"1", u"1.00"},
               {u"测试商品二", u"2.50", u"2", u"5.00"}};
  job.total = u"6.00";
  job.pay = u"10.00";
  job.odd = u"4.00";
  return job;
}

// The label has no free line: the printer goes where a taste would.
LabelJob TestLabel(const std::u16string& printer, const Venue& venue, std::int64_t now) {
  LabelJob job;
  job.printer = printer;
  job.fontSize = kTemplateFontSize;
  job.netbarName = venue.bar.empty() ? venue.cafe : venue.cafe + u" " + venue.bar;
  job.time = Helpers::ClockText(now);
  job.orderId = std::u16string(kTestOrder);
  job.wareName = std::u16string(kTestPageTitle) + u"(" + printer + u")";
  job.siteNo = std::u16string(kTestSeat);
  job.price = u"¥0.00";
  return job;
}

// On the receipt paper the settings name; 58 mm for any other.
bool PostTestReceipt(const WorkerParts& parts, CDevMgr& devices, const ReceiptJob& base) {
  const CClientConfig* templates = parts.config;
  if (!templates) return false;
  XiaoPiaoPrintInfo settings;
  const CGlobalConfig* global = parts.settings;
  const bool wide = global && global->GetXiaoPiaoPrint(settings) &&
                    PaperOf(settings.PrinterPaperType) == Paper::k80;
  const PrintFormEntry* form = FindPrintForm(PrintForm::kReceipt, wide ? Paper::k80 : Paper::k58);
  ReceiptJob job = base;
  job.templatePath = FormTemplatePath(*templates, *form);
  return devices.PostReceipt(job, form->kind);
}

bool PostTestLabel(const WorkerParts& parts, CDevMgr& devices, const LabelJob& base) {
  const CClientConfig* templates = parts.config;
  if (!templates) return false;
  LabelJob job = base;
  job.templatePath = FormTemplatePath(*templates, *FindPrintForm(PrintForm::kLabel));
  return devices.PostLabel(job);
}

TestPageOutcome PrintTestPage(const WorkerParts& parts, std::u16string_view param) {
  const TestPageRequest request = ReadRequest(param);
  if (request.printer.empty()) return {false, std::u16string(kNoPrinter)};
  const bool receipt = request.kind == kTestPageReceipt;
  if (!receipt && request.kind != kTestPageLabel) return {false, std::u16string(kUnknownKind)};
  CDevMgr* devices = parts.devices;
  if (!devices) return {false, std::u16string(kPrintFailed)};
  if (!PrinterInstalled(*devices, request.printer))
    return {false, u"未找到打印机：" + request.printer + u"，打印失败"};
  const Venue venue = VenueOf(parts);
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  const bool printed =
      receipt ? PostTestReceipt(parts, *devices, TestReceipt(request.printer, venue, now))
              : PostTestLabel(parts, *devices, TestLabel(request.printer, venue, now));
  if (!printed) return {false, std::u16string(kPrintFailed)};
  return {true, {}};
}

}  // namespace

void print_test_page_thread(const WorkerParts& parts, TaskArgs& args) {
  Trace::Write("begin print_test_page_thread");
  const TestPageOutcome outcome = PrintTestPage(parts, args.param);
  CXmlDoc doc;
  const std::u16string payload =
      BuildReply(doc, args.head, outcome.printed, std::nullopt, outcome.error);
  args.task->NotifyPage(CallbackCode::kPrintTestPage, payload);
  Trace::Write("end print_test_page_thread");
}

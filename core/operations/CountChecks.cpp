#include "operations/CountChecks.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "config/CClientConfig.h"
#include "config/CGlobalConfig.h"
#include "devices/CDevMgr.h"
#include "devices/HandOverResult.h"
#include "envelope/CallbackCodes.h"
#include "operations/WorkerParts.h"
#include "operations/WorkerReply.h"
#include "store/CLocalDB.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"
#include "support/Trace.h"

namespace {

constexpr int kNormalHandover = 1;
constexpr int kQuickHandover = 2;
constexpr int kOrdinaryWare = 1;

constexpr std::u16string_view kTooMany = u"剩余数量不能大于原数量";
constexpr std::u16string_view kNegative = u"剩余数量不能为负数";

// Why a sheet did not print, as the test page (2/10) words it.
constexpr std::u16string_view kNoPrinter = u"未选择打印机，打印失败";
constexpr std::u16string_view kPrintFailed = u"打印功能异常，打印失败";

std::u16string PrinterNotFound(std::u16string_view printer) {
  return u"未找到打印机：" + std::u16string(printer) + u"，打印失败";
}

// A sheet refused before printing (a read that failed, a paper or mode the
// sheet does not know) has no reason text, as it always had.
struct SheetOutcome {
  bool printed = false;
  std::u16string error;
};

// The settings of both sheets: printer and paper from the count-check
// settings, the font size from the handover settings.
struct CheckSettings {
  JiaoJieBanPrintInfo handover;
  PanDianPrintInfo check;
};

// The sheet's form on the count-check paper; none for a paper the page
// does not offer.
const PrintFormEntry* CheckForm(std::u16string_view paperType, PrintForm form) {
  const std::optional<Paper> paper = PaperOf(paperType);
  return paper ? FindPrintForm(form, *paper) : nullptr;
}

bool ReadCheckSettings(const WorkerParts& parts, CheckSettings& settings) {
  CGlobalConfig* global = parts.settings;
  return global && global->GetJiaoJieBanPrint(settings.handover) &&
         global->GetPanDianPrint(settings.check);
}

CheckSheetJob HeaderOf(const CheckSettings& settings, const NetbarInfo& netbar,
                       std::u16string templatePath) {
  CheckSheetJob job;
  job.printer = settings.check.Printer;
  job.templatePath = std::move(templatePath);
  job.fontSize = static_cast<std::uint32_t>(settings.handover.FontSize);
  job.netbarName = netbar.netbarname;
  job.barName = netbar.barName;
  job.cashier = netbar.cashier;
  job.time = Helpers::DateTimeText(static_cast<std::int64_t>(std::time(nullptr)));
  job.sectionType = netbar.currentworksection;
  return job;
}

// The sheet's own rows for the handover mode; none for an unknown mode.
std::optional<std::vector<CheckItem>> WareRows(int mode, const std::vector<WareInfo>& wares,
                                               const std::vector<CombinStockInfo>& stockRows) {
  std::vector<CheckItem> items;
  if (mode == kNormalHandover) {
    // Made-to-order wares are made when sold and keep no stock to count.
    for (const WareInfo& ware : wares) {
      if (ware.properties == kOrdinaryWare)
        items.push_back({ware.name, Helpers::IntText(ware.stock)});
    }
  } else if (mode == kQuickHandover) {
    for (const CombinStockInfo& row : stockRows)
      items.push_back({row.name, Helpers::IntText(row.stock)});
  } else {
    return std::nullopt;
  }
  return items;
}

// Only an installed printer is asked: CUPS would otherwise keep the job of a
// printer that does not exist until the hand-over gives up on it. Without a
// print service there is no printer to find either.
bool PrinterInstalled(const CDevMgr& devices, const std::u16string& printer) {
  std::vector<std::u16string> printers;
  return devices.ListPrinters(printers) &&
         std::find(printers.begin(), printers.end(), printer) != printers.end();
}

// Printed only when the printer took the sheet: the cashier counts from
// paper, so a sheet that never came out must not be reported done. A sheet
// without a printer named goes to the system's default printer.
SheetOutcome PostSheet(const WorkerParts& parts, const CheckSheetJob& job, PrintKind kind) {
  CDevMgr* devices = parts.devices;
  if (!devices) return {false, std::u16string(kPrintFailed)};
  if (!job.printer.empty() && !PrinterInstalled(*devices, job.printer))
    return {false, PrinterNotFound(job.printer)};
  if (devices->HandOverCheckSheet(job, kind) == HandOverResult::kPrinted) return {true, {}};
  return {false, std::u16string(job.printer.empty() ? kNoPrinter : kPrintFailed)};
}

SheetOutcome PrintWareCheck(const WorkerParts& parts) {
  CLocalDB* db = parts.store;
  CGlobalConfig* global = parts.settings;
  CClientConfig* config = parts.config;
  std::vector<WareInfo> wares;
  std::vector<CombinStockInfo> stockRows;
  NetbarInfo netbar;
  CheckSettings settings;
  SystemModeInfo modes;
  if (!db || !global || !config || !db->QueryWareByOrder(wares) || !db->QueryNetbarInfo(netbar) ||
      !ReadCheckSettings(parts, settings) || !db->QueryWare(stockRows) ||
      !global->GetSystemMode(modes))
    return {};
  const PrintFormEntry* form = CheckForm(settings.check.PrinterPaperType, PrintForm::kWareCheck);
  if (!form) return {};
  std::optional<std::vector<CheckItem>> rows =
      WareRows(modes.finishworksectionmode, wares, stockRows);
  if (!rows) return {};
  CheckSheetJob job = HeaderOf(settings, netbar, FormTemplatePath(*config, *form));
  job.items = std::move(*rows);
  return PostSheet(parts, job, form->kind);
}

SheetOutcome PrintMaterialCheck(const WorkerParts& parts) {
  CLocalDB* db = parts.store;
  CClientConfig* config = parts.config;
  std::vector<MaterialInfo> materials;
  NetbarInfo netbar;
  CheckSettings settings;
  if (!db || !config || !db->QueryMaterial(materials) || !db->QueryNetbarInfo(netbar) ||
      !ReadCheckSettings(parts, settings))
    return {};
  const PrintFormEntry* form =
      CheckForm(settings.check.PrinterPaperType, PrintForm::kMaterialCheck);
  if (!form) return {};
  CheckSheetJob job = HeaderOf(settings, netbar, FormTemplatePath(*config, *form));
  for (const MaterialInfo& material : materials)
    job.items.push_back({material.name, Helpers::IntText(material.stock)});
  return PostSheet(parts, job, form->kind);
}

struct CountFields {
  bool found = false;
  std::u16string id;
  int stock = 0;
  int odd = 0;
};

// The line's identifier, its starting quantity and the typed remainder; the
// sold count is sent too and not needed.
CountFields ReadCountFields(std::u16string_view param, std::u16string_view element,
                            std::u16string_view idAttr) {
  CountFields fields;
  CXmlDoc doc;
  doc.Parse(param);  // a damaged fragment is read as far as its index reaches
  if (!doc.Find(element)) return fields;
  fields.found = true;
  fields.id = doc.GetAttr(idAttr);
  fields.stock = Helpers::ParseInt(doc.GetAttr(u"stock"));
  fields.odd = Helpers::ParseInt(doc.GetAttr(u"oddfromuser"));
  return fields;
}

}  // namespace

std::u16string SheetTimeText(Paper paper, std::int64_t t) {
  return paper == Paper::kA4 ? Helpers::DateTimeText(t) : Helpers::CompactDateTimeText(t);
}

void print_ware_check_thread(const WorkerParts& parts, TaskArgs& args) {
  Trace::Write("begin print_ware_check_thread");
  const SheetOutcome outcome = PrintWareCheck(parts);
  SendWorkerResult(args, CallbackCode::kPrintWareCheck, outcome.printed, std::nullopt,
                   outcome.error);
  Trace::Write("end print_ware_check_thread");
}

void print_material_check_thread(const WorkerParts& parts, TaskArgs& args) {
  Trace::Write("begin print_material_check_thread");
  const SheetOutcome outcome = PrintMaterialCheck(parts);
  SendWorkerResult(args, CallbackCode::kPrintMaterialCheck, outcome.printed, std::nullopt,
                   outcome.error);
  Trace::Write("end print_material_check_thread");
}

RemainderCheck CheckWareCount(std::u16string_view param) {
  const CountFields fields = ReadCountFields(param, kCheckWareCount, u"wareid");
  if (!fields.found) return {};
  const long long used = static_cast<long long>(fields.stock) - fields.odd;
  if (used < 0) return {false, std::u16string(kTooMany)};
  return {true, {}};
}

RemainderCheck CheckMaterialCount(CLocalDB& db, std::u16string_view param) {
  const CountFields fields = ReadCountFields(param, kCheckMaterialCount, u"materialid");
  if (!fields.found) return {};
  const std::optional<MaterialInfo> material = db.QueryMaterialByID(Helpers::ParseInt(fields.id));
  if (!material) return {};
  if (fields.odd < 0) return {false, std::u16string(kNegative)};
  const long long used = static_cast<long long>(fields.stock) - fields.odd;
  if (used < 0 || used > material->total) return {false, std::u16string(kTooMany)};
  return {true, {}};
}

std::u16string RemainderCheckBody(std::u16string_view element, const RemainderCheck& check) {
  CXmlDoc body;
  body.Parse(u"");
  body.Append(element);
  body.SetAttr(u"error", check.error);
  return body.GetText();
}

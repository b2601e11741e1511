// PrintForms: every printed form in one table. A form on a paper has one
// template (by its key in the client configuration), one print kind (which
// chooses the device manager's routine) and one list header; each job type
// has one list of placeholders, each tied to the job member that fills it.
// Workers choose their template and kind here, the routines fill from here,
// and the checks of the shipped templates read the same lists.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/CClientConfig.h"
#include "devices/PrintJobs.h"

// ---- Papers of the print settings ------------------------------------------

enum class Paper { k58, k80, kA4 };
// None for any text but the three the page offers.
std::optional<Paper> PaperOf(std::u16string_view paperType);

// ---- Placeholders ------------------------------------------------------------

// The texts as they stand in the templates ("tittle" is the templates' own
// spelling).
namespace PlaceholderText {
inline constexpr std::u16string_view kNetbarName = u"#netbarname#";
inline constexpr std::u16string_view kBarName = u"#barname#";
inline constexpr std::u16string_view kTime = u"#time#";
inline constexpr std::u16string_view kBeginTime = u"#begintime#";
inline constexpr std::u16string_view kEndTime = u"#endtime#";
inline constexpr std::u16string_view kTitle = u"#tittle#";
inline constexpr std::u16string_view kTail = u"#tail#";
inline constexpr std::u16string_view kSiteNo = u"#siteno#";
inline constexpr std::u16string_view kTotal = u"#total#";
inline constexpr std::u16string_view kPay = u"#pay#";
inline constexpr std::u16string_view kOdd = u"#odd#";
inline constexpr std::u16string_view kOrderId = u"#orderid#";
inline constexpr std::u16string_view kWareName = u"#warename#";
inline constexpr std::u16string_view kPrice = u"#price#";
inline constexpr std::u16string_view kSectionType = u"#sectiontype#";
inline constexpr std::u16string_view kCashier = u"#cashier#";
inline constexpr std::u16string_view kPre = u"#pre#";
inline constexpr std::u16string_view kSales = u"#sales#";
inline constexpr std::u16string_view kSalesCount = u"#salescount#";
inline constexpr std::u16string_view kActive = u"#active#";
inline constexpr std::u16string_view kScrap = u"#scrap#";
inline constexpr std::u16string_view kUpload = u"#upload#";
inline constexpr std::u16string_view kSave = u"#save#";
inline constexpr std::u16string_view kError = u"#error#";
}  // namespace PlaceholderText

// One placeholder of a job's form and the member whose text replaces it.
template <class Job>
struct Placeholder {
  std::u16string_view text;
  std::u16string Job::*value;
};

// In the order the routines fill them.
namespace PlaceholderList {
namespace P = PlaceholderText;
inline constexpr Placeholder<ReceiptJob> kReceipt[] = {
    {P::kTime, &ReceiptJob::time},   {P::kTitle, &ReceiptJob::title},
    {P::kTail, &ReceiptJob::tail},   {P::kSiteNo, &ReceiptJob::siteNo},
    {P::kTotal, &ReceiptJob::total}, {P::kPay, &ReceiptJob::pay},
    {P::kOdd, &ReceiptJob::odd},
};
inline constexpr Placeholder<LabelJob> kLabel[] = {
    {P::kNetbarName, &LabelJob::netbarName}, {P::kTime, &LabelJob::time},
    {P::kOrderId, &LabelJob::orderId},       {P::kWareName, &LabelJob::wareName},
    {P::kSiteNo, &LabelJob::siteNo},         {P::kPrice, &LabelJob::price},
};
// The cashier's name travels on the count-check job but fills nothing.
inline constexpr Placeholder<CheckSheetJob> kCheckSheet[] = {
    {P::kNetbarName, &CheckSheetJob::netbarName},
    {P::kBarName, &CheckSheetJob::barName},
    {P::kTime, &CheckSheetJob::time},
    {P::kSectionType, &CheckSheetJob::sectionType},
};
inline constexpr Placeholder<MaterialHandoverJob> kMaterialHandover[] = {
    {P::kNetbarName, &MaterialHandoverJob::netbarName},
    {P::kBeginTime, &MaterialHandoverJob::beginTime},
    {P::kEndTime, &MaterialHandoverJob::endTime},
    {P::kBarName, &MaterialHandoverJob::barName},
    {P::kCashier, &MaterialHandoverJob::cashier},
    {P::kPre, &MaterialHandoverJob::pre},
    {P::kSales, &MaterialHandoverJob::sales},
    {P::kActive, &MaterialHandoverJob::active},
    {P::kScrap, &MaterialHandoverJob::scrap},
    {P::kOdd, &MaterialHandoverJob::odd},
};
inline constexpr Placeholder<CashierHandoverJob> kCashierHandover[] = {
    {P::kNetbarName, &CashierHandoverJob::netbarName},
    {P::kBeginTime, &CashierHandoverJob::beginTime},
    {P::kEndTime, &CashierHandoverJob::endTime},
    {P::kBarName, &CashierHandoverJob::barName},
    {P::kSectionType, &CashierHandoverJob::sectionType},
    {P::kCashier, &CashierHandoverJob::cashier},
    {P::kPre, &CashierHandoverJob::pre},
    {P::kSalesCount, &CashierHandoverJob::salesCount},
    {P::kSales, &CashierHandoverJob::sales},
    {P::kActive, &CashierHandoverJob::active},
    {P::kOdd, &CashierHandoverJob::odd},
    {P::kUpload, &CashierHandoverJob::upload},
    {P::kSave, &CashierHandoverJob::save},
    {P::kError, &CashierHandoverJob::error},
};
}  // namespace PlaceholderList

// ---- Forms -------------------------------------------------------------------

enum class PrintForm {
  kReceipt,
  kLabel,
  kWareCheck,
  kMaterialCheck,
  kCashierHandover,
  kMaterialHandover
};

// The list's header cell: the rows go right below it.
inline constexpr std::u16string_view kWareListHeader = u"商品名称";
inline constexpr std::u16string_view kMaterialListHeader = u"物料名称";
// A handover sheet printed without its list uses the copy of its template
// named with this suffix.
inline constexpr std::u16string_view kNoListSuffix = u".nolist";

struct PrintFormEntry {
  PrintForm form;
  std::optional<Paper> paper;  // none: the one template whatever the paper
  CClientConfig::Key templateKey;
  PrintKind kind;
  std::u16string_view listHeader;  // empty: the form has no list
  bool noListCopy;                 // a ".nolist" copy is shipped too
};

// A receipt has no A4 template: on A4 paper no receipt is printed.
inline constexpr PrintFormEntry kPrintForms[] = {
    {PrintForm::kReceipt, Paper::k58, CClientConfig::Key::Xiaopiao58, PrintKind::kReceipt58,
     kWareListHeader, false},
    {PrintForm::kReceipt, Paper::k80, CClientConfig::Key::Xiaopiao80, PrintKind::kReceipt80,
     kWareListHeader, false},
    {PrintForm::kLabel, std::nullopt, CClientConfig::Key::BuGanJiao, PrintKind::kLabel, {}, false},
    {PrintForm::kWareCheck, Paper::k58, CClientConfig::Key::WareCheck58, PrintKind::kCheckSheet58,
     kWareListHeader, false},
    {PrintForm::kWareCheck, Paper::k80, CClientConfig::Key::WareCheck80, PrintKind::kCheckSheet80,
     kWareListHeader, false},
    {PrintForm::kWareCheck, Paper::kA4, CClientConfig::Key::WareCheckA4, PrintKind::kCheckSheetA4,
     kWareListHeader, false},
    {PrintForm::kMaterialCheck, Paper::k58, CClientConfig::Key::MaterialCheck58,
     PrintKind::kCheckSheet58, kMaterialListHeader, false},
    {PrintForm::kMaterialCheck, Paper::k80, CClientConfig::Key::MaterialCheck80,
     PrintKind::kCheckSheet80, kMaterialListHeader, false},
    {PrintForm::kMaterialCheck, Paper::kA4, CClientConfig::Key::MaterialCheckA4,
     PrintKind::kCheckSheetA4, kMaterialListHeader, false},
    {PrintForm::kCashierHandover, Paper::k58, CClientConfig::Key::WorkSection58,
     PrintKind::kCashierHandover58, kWareListHeader, true},
    {PrintForm::kCashierHandover, Paper::k80, CClientConfig::Key::WorkSection80,
     PrintKind::kCashierHandover80, kWareListHeader, true},
    {PrintForm::kCashierHandover, Paper::kA4, CClientConfig::Key::WorkSectionA4,
     PrintKind::kCashierHandoverA4, kWareListHeader, true},
    {PrintForm::kMaterialHandover, Paper::k58, CClientConfig::Key::MaterialWorkSection58,
     PrintKind::kMaterialHandover58, kMaterialListHeader, true},
    {PrintForm::kMaterialHandover, Paper::k80, CClientConfig::Key::MaterialWorkSection80,
     PrintKind::kMaterialHandover80, kMaterialListHeader, true},
    {PrintForm::kMaterialHandover, Paper::kA4, CClientConfig::Key::MaterialWorkSectionA4,
     PrintKind::kMaterialHandoverA4, kMaterialListHeader, true},
};

// The form's entry for `paper` (none for the label); nullptr when the form
// is not printed on that paper.
const PrintFormEntry* FindPrintForm(PrintForm form, std::optional<Paper> paper = std::nullopt);

// The template's full path; `withList` false names the ".nolist" copy of a
// form that has one.
std::u16string FormTemplatePath(const CClientConfig& config, const PrintFormEntry& entry,
                                bool withList = true);

namespace PlaceholderList {
template <class Job, std::size_t N>
std::vector<std::u16string_view> Texts(const Placeholder<Job> (&list)[N]) {
  std::vector<std::u16string_view> texts;
  for (const Placeholder<Job>& placeholder : list) texts.push_back(placeholder.text);
  return texts;
}
}  // namespace PlaceholderList

// The placeholder texts of a form, in fill order. Inline so the checks of
// the templates can read them without the device manager.
inline std::vector<std::u16string_view> PlaceholdersOf(PrintForm form) {
  switch (form) {
    case PrintForm::kReceipt:
      return PlaceholderList::Texts(PlaceholderList::kReceipt);
    case PrintForm::kLabel:
      return PlaceholderList::Texts(PlaceholderList::kLabel);
    case PrintForm::kWareCheck:
    case PrintForm::kMaterialCheck:
      return PlaceholderList::Texts(PlaceholderList::kCheckSheet);
    case PrintForm::kCashierHandover:
      return PlaceholderList::Texts(PlaceholderList::kCashierHandover);
    case PrintForm::kMaterialHandover:
      return PlaceholderList::Texts(PlaceholderList::kMaterialHandover);
  }
  return {};
}

#include "operations/SectionQueries.h"

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/CGlobalConfig.h"
#include "envelope/CallbackCodes.h"
#include "operations/CSession.h"
#include "operations/OpeningAmount.h"
#include "operations/QueryWaits.h"
#include "operations/WorkerParts.h"
#include "operations/WorkerReply.h"
#include "store/CLocalDB.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"
#include "support/Trace.h"

namespace {

// The page asks for the forms as it opens them; both workers let it settle.
constexpr std::chrono::milliseconds kFormSettle{1000};

constexpr int kNormalHandover = 1;
constexpr int kQuickHandover = 2;
constexpr int kMadeToOrder = 2;
constexpr int kPackaged = 1;

void AppendWareLine(CXmlDoc& body, int prop, const std::u16string& name, float price,
                    int beforeCount, int sales) {
  body.Append(u"Ware");
  body.SetAttr(u"prop", prop);
  body.SetAttr(u"name", name);
  body.SetAttr(u"price", Helpers::MoneyText(price));
  body.SetAttr(u"beforecount", beforeCount);
  body.SetAttr(u"sales", sales);
}

// Counts of a store that cannot be read stay empty, so every ware shows 0
// sales, as each one's own query would have given.
std::map<int, int> SectionSales(CLocalDB& db, int sectionId) {
  std::map<int, int> counts;
  db.QueryWareSalesCountsInWorkSection(sectionId, counts);
  return counts;
}

void AppendCountedWare(CXmlDoc& body, const WareInfo& ware, const std::map<int, int>& sales) {
  const auto sold = sales.find(ware.id);
  AppendWareLine(body, ware.properties, ware.name, ware.price, ware.stock,
                 sold == sales.end() ? 0 : sold->second);
}

// Combined-mode wares share one stock per type and price, so their sales are
// counted per stock row from the section's begin until now, this second
// included (the range's end is exclusive), so a sale made a moment ago counts.
void AppendCombinedStock(CXmlDoc& body, CLocalDB& db, const CombinStockInfo& row,
                         std::int64_t sectionBegin) {
  std::vector<WareSaleInfo> sold;
  const auto end = static_cast<std::int64_t>(std::time(nullptr)) + 1;
  db.QueryWareSaleById(sold, u"", sectionBegin, end, u"", row.type_name, u"", row.price, u"1",
                       false);
  AppendWareLine(body, kPackaged, row.name, row.price, row.stock, static_cast<int>(sold.size()));
}

void AppendSectionWares(CXmlDoc& body, CLocalDB& db, int mode, const WareWorkSectionInfo& section) {
  if (mode != kNormalHandover && mode != kQuickHandover) return;
  std::vector<WareInfo> wares;
  db.QueryWareByOrder(wares);
  const std::map<int, int> sales = SectionSales(db, section.id);
  if (mode == kNormalHandover) {
    for (const WareInfo& ware : wares) AppendCountedWare(body, ware, sales);
    return;
  }
  std::vector<CombinStockInfo> stockRows;
  db.QueryWare(stockRows);
  for (const WareInfo& ware : wares) {
    if (ware.properties == kMadeToOrder) AppendCountedWare(body, ware, sales);
  }
  for (const CombinStockInfo& row : stockRows)
    AppendCombinedStock(body, db, row, section.beginTime);
}

// What the handover will close the section with. A café login amount the
// handover would refuse leaves the section's own on the form.
float FormOpeningAmount(const WorkerParts& parts, const WareWorkSectionInfo& section) {
  const std::u16string cafeLogin = parts.session ? parts.session->Read().openingAmount : u"";
  return ShiftOpeningAmount(cafeLogin, section.pre).value_or(section.pre);
}

// The WorkSection body, or none when the café record, the section or the
// settings cannot be read.
std::optional<std::u16string> SalesSectionBody(const WorkerParts& parts) {
  CLocalDB* db = parts.store;
  CGlobalConfig* settings = parts.settings;
  NetbarInfo netbar;
  WareWorkSectionInfo section;
  SystemModeInfo modes;
  if (!db || !settings || !db->QueryNetbarInfo(netbar) ||
      !db->QueryCurrentWareWorkSection(section) || !settings->GetSystemMode(modes))
    return std::nullopt;
  CXmlDoc body;
  body.Parse(u"");
  body.Append(u"WorkSection");
  body.SetAttr(u"bar", netbar.barName);
  body.SetAttr(u"type", netbar.currentworksection);
  body.SetAttr(u"cashier", netbar.cashier);
  body.SetAttr(u"begitime", Helpers::DateTimeText(section.beginTime));
  body.SetAttr(u"presectioncash", Helpers::MoneyText(FormOpeningAmount(parts, section)));
  body.SetAttr(u"mode", modes.finishworksectionmode);
  body.Enter();
  AppendSectionWares(body, *db, modes.finishworksectionmode, section);
  return body.GetText();
}

struct MaterialsResult {
  bool listed = false;
  std::optional<std::u16string> body;
};

MaterialsResult MaterialsBody(CLocalDB* db) {
  MaterialsResult result;
  NetbarInfo netbar;
  MaterialWorkSectionInfo section;
  if (!db || !db->QueryNetbarInfo(netbar) || !db->QueryCurrentMaterialWorkSection(section))
    return result;
  CXmlDoc body;
  body.Parse(u"");
  body.Append(u"Materials");
  body.SetAttr(u"bar", netbar.barName);
  body.SetAttr(u"type", netbar.currentworksection);
  body.SetAttr(u"cupstock", section.cupStock);
  body.Enter();
  std::vector<MaterialInfo> materials;
  result.listed = db->QueryMaterial(materials);
  if (result.listed) {
    for (const MaterialInfo& material : materials) {
      body.Append(u"Item");
      body.SetAttr(u"id", material.id);
      body.SetAttr(u"name", material.name);
      body.SetAttr(u"unit_name", material.unit_name);
      body.SetAttr(u"stock", material.stock);
    }
  }
  result.body = body.GetText();
  return result;
}

// Finished sections the server has not accepted yet; none when the store
// cannot say.
template <typename Record>
std::optional<int> CountUnsent(bool (CLocalDB::*query)(std::vector<Record>&), CLocalDB& db) {
  std::vector<Record> pending;
  if (!(db.*query)(pending)) return std::nullopt;
  return static_cast<int>(pending.size());
}

}  // namespace

std::optional<std::u16string> UnsentWorkSectionsBody(CLocalDB& db) {
  const std::optional<int> ware = CountUnsent(&CLocalDB::QueryUploadWareWorkSection, db);
  const std::optional<int> material = CountUnsent(&CLocalDB::QueryUploadMaterialWorkSection, db);
  if (!ware || !material) return std::nullopt;
  CXmlDoc body;
  body.Parse(u"");
  body.Append(kUnsentWorkSections);
  body.SetAttr(u"ware", *ware);
  body.SetAttr(u"material", *material);
  return body.GetText();
}

// The page reads only the body of "cb-1-7"; OPRet says whether it could be built.
void query_salesworksection_thread(const WorkerParts& parts, TaskArgs& args) {
  Trace::Write("begin query_salesworksection_thread");
  QueryWaits::Pause(parts, kFormSettle);
  const std::optional<std::u16string> body = SalesSectionBody(parts);
  SendWorkerResult(args, CallbackCode::kSalesWorkSection, body.has_value(), body);
  Trace::Write("end query_salesworksection_thread");
}

void query_metarialworksection_thread(const WorkerParts& parts, TaskArgs& args) {
  Trace::Write("begin query_metarialworksection_thread");
  QueryWaits::Pause(parts, kFormSettle);
  const MaterialsResult result = MaterialsBody(parts.store);
  SendWorkerResult(args, CallbackCode::kMaterialWorkSection, result.listed, result.body);
  Trace::Write("end query_metarialworksection_thread");
}

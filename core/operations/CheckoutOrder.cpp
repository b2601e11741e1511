#include "operations/CheckoutOrder.h"

#include <optional>
#include <string>

#include "operations/FigureBounds.h"
#include "store/CLocalDB.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"

namespace {

// More units than any counter sells in one order: a count this large is a
// damaged request, and making its lines would exhaust the memory.
constexpr std::int64_t kMaxUnits = 10000;

// A row's count and price pass FigureBounds or the whole request is refused.
CheckoutReadStatus ReadSubOrders(CXmlDoc& doc, CheckoutRequest& request) {
  std::int64_t units = 0;
  while (doc.Find(u"SubOrder")) {
    CheckoutSubOrder row;
    if (!FigureBounds::ReadCountAttr(doc, u"count", row.count))
      return CheckoutReadStatus::kCountRefused;
    if (!FigureBounds::ReadMoneyAttr(doc, u"price", row.price))
      return CheckoutReadStatus::kMoneyRefused;
    row.wareId = Helpers::ParseInt(doc.GetAttr(u"wareid"));
    request.subOrders.push_back(row);
    units += row.count;
  }
  if (units > kMaxUnits) return CheckoutReadStatus::kCountRefused;
  request.units = static_cast<int>(units);
  return CheckoutReadStatus::kRead;
}

void ReadTastes(CXmlDoc& doc, CheckoutRequest& request) {
  doc.RewindSiblings();
  if (!doc.Find(u"Taste") || !doc.Enter()) return;
  while (doc.Find(u"item")) {
    request.tastes[Helpers::ParseInt(doc.GetAttr(u"wareid"))].push_back(doc.GetAttr(u"taste"));
  }
}

ReceiptLine MakeReceiptLine(const SoldRow& row) {
  const CheckoutSubOrder& request = *row.request;
  const float amount = static_cast<float>(request.count) * request.price;
  return {row.ware.name, Helpers::MoneyText(request.price), Helpers::IntText(request.count),
          Helpers::MoneyText(amount)};
}

std::u16string TasteAt(const CheckoutRequest& request, int wareId, std::size_t position) {
  auto found = request.tastes.find(wareId);
  if (found == request.tastes.end() || position >= found->second.size()) return {};
  return found->second[position];
}

// The store hands this thread its own checkout number for the later units;
// a line under another number would merge two orders, so it fails the order.
bool NextSaleId(CLocalDB& db, int index, int total, CheckoutOrder& order, std::u16string& id) {
  const bool first = index == 1;
  if (!db.MakeWareSalesId(index, total, id, first)) return false;
  if (first) {
    order.orderNo = Helpers::ParseInt(id);
    return true;
  }
  return id.starts_with(Helpers::IntText(order.orderNo) + u"(");
}

struct UnitContext {
  std::u16string cashier;
  int sectionId = 0;
  std::int64_t now = 0;
};

WareSaleInfo MakeUnit(const SoldRow& row, const UnitContext& context, std::u16string id,
                      int orderNo, std::u16string remark) {
  WareSaleInfo unit;
  unit.id = std::move(id);
  unit.orderNo = orderNo;
  unit.cashier = context.cashier;
  unit.wareId = row.ware.id;
  unit.wareTypeName = row.typeName;
  unit.count = 1;
  unit.price = row.ware.price;  // the catalogue's; the page charged the same to the cent
  unit.sectionId = context.sectionId;
  unit.time = context.now;
  unit.usable = true;
  unit.wareName = row.ware.name;
  unit.wareProp = row.ware.properties;
  unit.remark = std::move(remark);
  return unit;
}

}  // namespace

CheckoutReadStatus ReadCheckoutRequest(std::u16string_view param, CheckoutRequest& request) {
  CXmlDoc doc;
  doc.Parse(param);  // a damaged fragment is read as far as its index reaches
  if (!doc.Find(u"Checkout")) return CheckoutReadStatus::kNoCheckout;
  request.seatNo = doc.GetAttr(u"SeatNo");
  if (!FigureBounds::ReadMoneyAttr(doc, u"TotalPrice", request.totalPrice) ||
      !FigureBounds::ReadMoneyAttr(doc, u"Pay", request.pay) ||
      !FigureBounds::ReadMoneyAttr(doc, u"Change", request.change))
    return CheckoutReadStatus::kMoneyRefused;
  request.subOrderCount = Helpers::ParseInt(doc.GetAttr(u"SubOrderCount"));
  if (!doc.Enter()) return CheckoutReadStatus::kRead;
  const CheckoutReadStatus rows = ReadSubOrders(doc, request);
  if (rows != CheckoutReadStatus::kRead) return rows;
  ReadTastes(doc, request);
  return CheckoutReadStatus::kRead;
}

bool MakeCheckoutOrder(CLocalDB& db, const CheckoutRequest& request,
                       const std::vector<SoldRow>& rows, std::int64_t now, CheckoutOrder& order) {
  UnitContext context;
  db.GetCurrentCashierName(context.cashier);
  context.sectionId = db.GetCurWareWorkSectionID();
  context.now = now;

  bool made = false;
  int index = 1;
  std::optional<int> previousWare;
  std::size_t tastePosition = 0;
  for (const SoldRow& row : rows) {
    order.lines.push_back(MakeReceiptLine(row));
    // Rows of one ware that follow each other take its tastes in turn.
    tastePosition = previousWare == row.ware.id ? tastePosition + 1 : 0;
    previousWare = row.ware.id;
    for (int unit = 0; unit < row.request->count; ++unit) {
      made = false;
      std::u16string id;
      if (!NextSaleId(db, index, request.units, order, id)) break;
      order.units.push_back(MakeUnit(row, context, std::move(id), order.orderNo,
                                     TasteAt(request, row.ware.id, tastePosition)));
      ++index;
      made = true;
    }
    if (!made) break;
  }
  return made;
}

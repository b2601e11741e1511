#include "operations/CheckoutWares.h"

#include <cmath>
#include <optional>
#include <utility>

#include "operations/FigureBounds.h"
#include "store/CLocalDB.h"
#include "support/Helpers.h"

namespace {

// The page writes prices with two decimals and the catalogue keeps them as
// floats: only a difference the customer could see on the receipt counts.
bool SameCents(float charged, float stored) {
  const double storedYuan = static_cast<double>(stored);
  if (!std::isfinite(storedYuan) || std::fabs(storedYuan) > FigureBounds::kMoneyLimit) {
    return false;
  }
  return std::llround(static_cast<double>(charged) * 100.0) == std::llround(storedYuan * 100.0);
}

std::u16string UnknownText(int wareId) {
  return u"商品不存在：" + Helpers::IntText(wareId) + u"，请移除后重新结账";
}

std::u16string WithdrawnText(const std::u16string& name) {
  return u"商品已下架：" + name + u"，请移除后重新结账";
}

std::u16string RepricedText(const WareInfo& ware) {
  return u"商品价格已变更：" + ware.name + u" 现价" + Helpers::MoneyText(ware.price) +
         u"，请核对后重新结账";
}

// A ware the store does not sell any more: named when its row is still
// there (deleted), by its id when no row has it.
CheckoutWaresStatus Missing(CLocalDB& db, int wareId, std::u16string& refusal) {
  std::optional<std::u16string> name;
  if (!db.QueryWareNameById(wareId, name)) return CheckoutWaresStatus::kStoreFailed;
  refusal = name ? WithdrawnText(*name) : UnknownText(wareId);
  return CheckoutWaresStatus::kRefused;
}

// QueryWareByID rather than GetWareByID: a store that fails must not read
// as a ware that does not exist.
CheckoutWaresStatus ResolveRow(CLocalDB& db, const CheckoutSubOrder& row, SoldRow& sold,
                               std::u16string& refusal) {
  std::vector<WareInfo> found;
  if (!db.QueryWareByID(found, row.wareId)) return CheckoutWaresStatus::kStoreFailed;
  if (found.empty()) return Missing(db, row.wareId, refusal);
  sold.request = &row;
  sold.ware = std::move(found.front());
  if (!sold.ware.usable) {
    refusal = WithdrawnText(sold.ware.name);
    return CheckoutWaresStatus::kRefused;
  }
  if (!SameCents(row.price, sold.ware.price)) {
    refusal = RepricedText(sold.ware);
    return CheckoutWaresStatus::kRefused;
  }
  if (!db.QueryWareTypeNameById(sold.ware.typeId, sold.typeName)) {
    return CheckoutWaresStatus::kStoreFailed;
  }
  return CheckoutWaresStatus::kSellable;
}

}  // namespace

CheckoutWares ResolveCheckoutWares(CLocalDB& db, const CheckoutRequest& request) {
  CheckoutWares wares;
  for (const CheckoutSubOrder& row : request.subOrders) {
    SoldRow sold;
    wares.status = ResolveRow(db, row, sold, wares.refusal);
    if (wares.status != CheckoutWaresStatus::kSellable) {
      wares.rows.clear();
      return wares;
    }
    wares.rows.push_back(std::move(sold));
  }
  wares.status = CheckoutWaresStatus::kSellable;
  return wares;
}

// CheckoutWares: the wares of a checkout's basket as the store has them now.
// The page charged the customer the prices it showed at its last reload; a
// catalogue synchronisation since then may have changed a price, dropped a
// ware or made it unusable. A checkout sells only a basket whose every row
// the store can still sell at the price the page charged, so the cashier is
// told before anything is numbered, stored or printed. Plain values, built
// and used by one checkout worker.
#pragma once

#include <string>
#include <vector>

#include "operations/CheckoutOrder.h"

enum class CheckoutWaresStatus {
  kSellable,     // every row's ware is sellable at the page's price
  kRefused,      // a row is not: `refusal` tells the cashier which and why
  kStoreFailed,  // the store could not be read
};

struct CheckoutWares {
  CheckoutWaresStatus status = CheckoutWaresStatus::kStoreFailed;
  std::vector<SoldRow> rows;  // every basket row in order, when sellable
  std::u16string refusal;
};

// Looks every row of the request up. The first row (in the basket's order)
// that cannot be sold refuses the whole basket with one of these texts:
// "商品不存在：ID，请移除后重新结账" (no ware has the id),
// "商品已下架：NAME，请移除后重新结账" (deleted or not usable),
// "商品价格已变更：NAME 现价P，请核对后重新结账" (the page's price differs
// from the stored one in cents; P is the stored price, "%.2f").
// `request` must outlive the result (the rows point into it).
CheckoutWares ResolveCheckoutWares(CLocalDB& db, const CheckoutRequest& request);

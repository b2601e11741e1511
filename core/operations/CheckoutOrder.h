// The checkout's order: the page's `Checkout` request as read, and the sale
// lines and receipt lines made from it against the local store. Plain values
// built and used by one checkout worker.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "devices/PrintJobs.h"
#include "store/CLocalDB.h"

// One row of the page's basket.
struct CheckoutSubOrder {
  int wareId = 0;
  int count = 0;
  float price = 0.0f;  // the unit price the page showed
};

struct CheckoutRequest {
  std::u16string seatNo;
  float totalPrice = 0.0f;
  float pay = 0.0f;
  float change = 0.0f;
  int subOrderCount = 0;  // read, not used
  std::vector<CheckoutSubOrder> subOrders;
  // n of the ids N(i/n): the units of every row.
  int units = 0;
  // Per ware id, the taste texts of its rows in document order.
  std::map<int, std::vector<std::u16string>> tastes;
};

// A basket row with the ware and its type name as the store gave them
// (CheckoutWares).
struct SoldRow {
  const CheckoutSubOrder* request = nullptr;
  WareInfo ware;
  std::u16string typeName;  // empty when the type row is missing
};

// The sale lines of one checkout, all under one checkout number, and what the
// receipt lists.
struct CheckoutOrder {
  int orderNo = 0;
  std::vector<WareSaleInfo> units;
  std::vector<ReceiptLine> lines;
};

enum class CheckoutReadStatus {
  kRead,
  kNoCheckout,    // the parameter holds no `Checkout`
  kMoneyRefused,  // a price or payment figure is not a money figure (FigureBounds)
  kCountRefused,  // a row's count is not a count, or the order is implausibly large
};

// Reads the `Checkout` element of the request's parameter text. Every money
// figure and count is checked before anything else happens, so a refused
// request reaches neither the store nor a printer.
CheckoutReadStatus ReadCheckoutRequest(std::u16string_view param, CheckoutRequest& request);

// Makes one sale line per unit of `rows` (the request's rows as
// CheckoutWares found them, in order), numbered N(1/n)... with a fresh
// checkout number N and n = request.units, and one receipt line per row.
// False when no unit could be made: no row, the first row has no units, or
// the sales counter failed.
bool MakeCheckoutOrder(CLocalDB& db, const CheckoutRequest& request,
                       const std::vector<SoldRow>& rows, std::int64_t now, CheckoutOrder& order);

// Checkout (4/2) of a basket the store no longer sells as the page showed
// it: a ware re-priced, deleted or made unusable by a catalogue
// synchronisation since the page's last reload, or an id no ware has. The
// whole checkout is refused with a text that names the ware, before anything
// is numbered, stored or printed.
#include <gtest/gtest.h>

#include "checkout/CheckoutFixture.h"
#include "store/sqlite3x.h"

namespace {

using CheckoutWares = CheckoutTest;

constexpr std::string_view kErrString = "/FUNCTION/ReturnValue/ErrString";

TEST_F(CheckoutWares, ABasketTheStoreCannotSellAsShownIsRefusedWithItsReason) {
  struct Case {
    const char* name;
    std::vector<BasketRow> rows;
    const char* error;
  };
  const Case cases[] = {
      {"dearer on the page",
       {{Ware::kCola, 2, "4.00", ""}},
       "商品价格已变更：可乐 现价3.50，请核对后重新结账"},
      {"cheaper on the page",
       {{Ware::kNoodles, 1, "0.50", ""}},
       "商品价格已变更：泡面 现价5.00，请核对后重新结账"},
      {"one cent less",
       {{Ware::kCola, 1, "3.49", ""}},
       "商品价格已变更：可乐 现价3.50，请核对后重新结账"},
      {"no price on the page",
       {{Ware::kFriedRice, 1, "", ""}},
       "商品价格已变更：炒饭 现价12.00，请核对后重新结账"},
      {"a later row re-priced",
       {{Ware::kCola, 1, "3.50", ""},
        {Ware::kMilkTea, 1, "6.00", ""},
        {Ware::kNoodles, 1, "4.50", ""}},
       "商品价格已变更：泡面 现价5.00，请核对后重新结账"},
      {"deleted ware",
       {{Ware::kCola, 2, "3.50", ""}, {Ware::kDeleted, 1, "4.00", ""}},
       "商品已下架：旧果汁，请移除后重新结账"},
      {"unusable ware",
       {{Ware::kUnusable, 1, "8.00", ""}},
       "商品已下架：停售奶昔，请移除后重新结账"},
      {"no ware has the id",
       {{Ware::kCola, 1, "3.50", ""}, {Ware::kUnknown, 2, "1.00", ""}},
       "商品不存在：99，请移除后重新结账"},
      {"the first row that cannot be sold is named",
       {{Ware::kDeleted, 1, "4.00", ""}, {Ware::kCola, 1, "9.00", ""}},
       "商品已下架：旧果汁，请移除后重新结账"},
      {"a row without units still counts",
       {{Ware::kCola, 1, "3.50", ""}, {Ware::kUnusable, 0, "8.00", ""}},
       "商品已下架：停售奶昔，请移除后重新结账"},
  };
  EnableReceipts("58mm热敏纸");
  EnableLabels();
  for (const Case& c : cases) {
    const std::u16string payload = Checkout(CheckoutParam(c.rows, "A12", "1.00", "1.00"));
    EXPECT_EQ(OpRet(payload), 0) << c.name;
    EXPECT_EQ(ValueAt(payload, "/FUNCTION/Head/SubID"), "2") << c.name;
    EXPECT_EQ(ValueAt(payload, kErrString), c.error) << c.name;
  }
  EXPECT_EQ(StoredCount(), 0);
  EXPECT_TRUE(printHost.Posted().empty()) << "paper for a refused checkout";
  // No refused checkout used up a number.
  Checkout(CheckoutParam({{Ware::kCola, 1, "3.50", ""}}));
  EXPECT_EQ(StoredSales(), (Strings{"1(1/1)"}));
}

// The road the refusal is for: the catalogue synchronisation re-prices a
// ware after the page loaded it; the page reloads and sends the new price.
TEST_F(CheckoutWares, APriceChangedSinceThePageLoadedSellsOnceThePageHasIt) {
  {
    sqlite3x::connection raw;
    raw.open(StorePath());
    raw.execute("update tbWare set price=4.0 where id=11");
  }
  const std::u16string refused = Checkout(CheckoutParam({{Ware::kCola, 2, "3.50", ""}}));
  EXPECT_EQ(OpRet(refused), 0);
  EXPECT_EQ(ValueAt(refused, kErrString), "商品价格已变更：可乐 现价4.00，请核对后重新结账");
  EXPECT_EQ(StoredCount(), 0);

  const std::u16string sold = Checkout(CheckoutParam({{Ware::kCola, 2, "4.00", ""}}));
  EXPECT_EQ(OpRet(sold), 1);
  EXPECT_EQ(ValueAt(sold, kErrString), "");
  EXPECT_EQ(StoredSales("id, price"), (Strings{"1(1/2)|4.0", "1(2/2)|4.0"}));
}

}  // namespace

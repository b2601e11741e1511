// Checkout (4/2) with money figures and counts no counter could mean: the
// request is refused with the cashier's text before anything is numbered,
// stored or printed. Figures at the edge of the bounds still sell.
#include <gtest/gtest.h>

#include "checkout/CheckoutFixture.h"

namespace {

using CheckoutFigures = CheckoutTest;

constexpr const char* kMoneyRefused = "金额无效或超出范围, 结账失败";
constexpr const char* kCountRefused = "数量无效或超出范围, 结账失败";

// One made-to-order unit (so a label would print) with `attr` written as `text`.
std::string ParamWith(std::string_view attr, std::string_view text) {
  std::string param = CheckoutParam({{Ware::kMilkTea, 1, "6.00", "少糖"}}, "A12", "6.00", "10.00",
                                    "4.00");
  const std::string from = " " + std::string(attr) + "=\"";
  const std::size_t begin = param.find(from) + from.size();
  const std::size_t end = param.find('"', begin);
  return param.replace(begin, end - begin, text);
}

TEST_F(CheckoutFigures, FiguresOutOfBoundsAreRefusedWithNothingStoredOrPrinted) {
  const char* const moneyTexts[] = {"1e39", "NaN",          "nan", "inf", "-inf", "-99999999999",
                                    "100000000.01", "-100000000.01", "abc", "12abc", "0x10", "."};
  const char* const moneyFields[] = {"TotalPrice", "Pay", "Change", "price"};
  const char* const countTexts[] = {"2147483648", "99999999999", "-1", "1.5", "abc", "1e3", "+"};
  struct Case {
    std::string name;
    std::string param;
    const char* error;
  };
  std::vector<Case> cases;
  for (const char* field : moneyFields) {
    for (const char* text : moneyTexts) {
      cases.push_back({std::string(field) + "=" + text, ParamWith(field, text), kMoneyRefused});
    }
  }
  for (const char* text : countTexts) {
    cases.push_back({std::string("count=") + text, ParamWith("count", text), kCountRefused});
  }
  // Counts within 32 bits whose sum is more than any counter sells at once.
  cases.push_back({"units beyond any order",
                   CheckoutParam({{Ware::kCola, 2000000000, "3.50", ""},
                                  {Ware::kDeleted, 2000000000, "4.00", ""}}),
                   kCountRefused});
  EnableReceipts("58mm热敏纸");
  EnableLabels();
  for (const Case& c : cases) {
    const std::u16string payload = Checkout(c.param);
    EXPECT_EQ(OpRet(payload), 0) << c.name;
    EXPECT_EQ(ValueAt(payload, "/FUNCTION/ReturnValue/ErrString"), c.error) << c.name;
  }
  EXPECT_EQ(StoredCount(), 0);
  EXPECT_TRUE(printHost.Posted().empty()) << "paper for a refused checkout";
  // No refused checkout used up a number.
  Checkout(CheckoutParam({{Ware::kCola, 1, "3.50", ""}}));
  EXPECT_EQ(StoredSales(), (Strings{"1(1/1)"}));
}

// A blank figure reads 0, as before: a blank count sells nothing, which
// fails the order the old way, without a text.
TEST_F(CheckoutFigures, FiguresAtTheBoundsAndBlankFiguresAreRead) {
  struct Case {
    const char* attr;
    const char* text;
    int opRet;
  } const cases[] = {{"Pay", "100000000.00", 1}, {"Change", "-100000000", 1},
                     {"TotalPrice", " 6.00 ", 1},  {"price", "6e0", 1},
                     {"Pay", "", 1},               {"count", "+1", 1},
                     {"count", "", 0}};
  for (const Case& c : cases) {
    const std::u16string payload = Checkout(ParamWith(c.attr, c.text));
    EXPECT_EQ(OpRet(payload), c.opRet) << c.attr << "=" << c.text;
    EXPECT_EQ(ValueAt(payload, "/FUNCTION/ReturnValue/ErrString"), "") << c.attr << "=" << c.text;
  }
  EXPECT_EQ(StoredCount(), 6);
}

}  // namespace

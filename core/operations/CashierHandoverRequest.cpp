// The cashier handover's request: the figures and ware lines the page sends
// in `FinshWorkSection`, and the cash difference as the section keeps it.
#include <cmath>

#include "operations/CashierHandover.h"
#include "operations/CashierHandoverParts.h"
#include "operations/FigureBounds.h"
#include "operations/OpeningAmount.h"
#include "server/MessageFields.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"

namespace {

// The words of the cash difference as the page shows it.
constexpr std::u16string_view kSurplus = u"多了";
constexpr std::u16string_view kShortfall = u"少了";

}  // namespace

namespace CashierHandover {
namespace {

// Element and attribute names as the page writes them.
constexpr std::u16string_view kFinshWorkSection = u"FinshWorkSection";
constexpr std::u16string_view kWare = u"Ware";
constexpr std::u16string_view kItem = u"Item";

using FigureBounds::ReadCountAttr;
using FigureBounds::ReadMoneyAttr;

// The product is formed wider and the sum rounded to single precision after
// every addition, so the figures match what the counter has always sent.
float AddProduct(float sum, int quantity, float price) {
  return static_cast<float>(static_cast<long double>(sum) +
                            static_cast<long double>(quantity) * static_cast<long double>(price));
}

bool WithinMoneyLimit(float sum) { return std::fabs(sum) <= FigureBounds::kMoneyLimit; }

// The cash difference carries an amount after its word; the amount must be a
// money figure like the others ("多了" alone reads 0).
bool DifferenceIsMoney(std::u16string_view shown) {
  for (std::u16string_view word : {kSurplus, kShortfall}) {
    if (shown.starts_with(word)) {
      return FigureBounds::ReadMoney(shown.substr(word.size())).has_value();
    }
  }
  return true;
}

// False when a figure is not a money figure. The opening amount of the last
// café login, when there is one, stands for the page's and is held to the
// same bounds: it opens the closed section and reaches the server.
bool ReadFigures(const CXmlDoc& doc, std::u16string_view openingAmount, Request& request) {
  const std::optional<float> pre =
      ShiftOpeningAmount(openingAmount, FigureBounds::ReadMoney(doc.GetAttr(u"pre")));
  if (!pre) return false;
  request.pre = *pre;
  request.error = doc.GetAttr(u"error");
  request.remark = doc.GetAttr(u"remark");
  request.nextSectionType = doc.GetAttr(u"nextsectiontype");
  return ReadMoneyAttr(doc, u"sales", request.sales) &&
         ReadMoneyAttr(doc, u"active", request.active) &&
         ReadMoneyAttr(doc, u"odd", request.odd) &&
         ReadMoneyAttr(doc, u"upload", request.upload) &&
         ReadMoneyAttr(doc, u"save", request.save) && DifferenceIsMoney(request.error);
}

// One `Item`; empty, or the refusal. A negative remainder keeps its own
// text, whatever else is wrong with the line.
std::u16string_view ReadLine(const CXmlDoc& doc, Line& line) {
  if (Helpers::ParseInt(doc.GetAttr(u"odd")) < 0) return kHandoverNegativeRemainder;
  if (!ReadCountAttr(doc, u"count", line.count) || !ReadCountAttr(doc, u"sales", line.sales) ||
      !ReadCountAttr(doc, u"odd", line.odd))
    return kHandoverCountRefused;
  if (!ReadMoneyAttr(doc, u"price", line.price)) return kHandoverMoneyRefused;
  line.type = Helpers::ParseInt(doc.GetAttr(u"type"));
  return {};
}

// Empty, or the refusal of the first line that has one.
std::u16string_view ReadLines(CXmlDoc& doc, Request& request) {
  if (!doc.Enter() || !doc.Find(kWare) || !doc.Enter()) return {};  // no lines at all
  std::int64_t sold = 0;
  while (doc.Find(kItem)) {
    const std::u16string id = doc.GetAttr(u"id");
    Line line;
    const std::u16string_view refusal = ReadLine(doc, line);
    if (!refusal.empty()) return refusal;
    if (line.type == kOrdinaryWare)
      request.normalSum = AddProduct(request.normalSum, line.sales, line.price);
    if (line.type == kMadeToOrderWare)
      request.madeToOrderSum = AddProduct(request.madeToOrderSum, line.sales, line.price);
    sold += line.sales;
    request.items[id] = line;
    request.pageOrder.push_back(id);
  }
  const std::optional<int> total = FigureBounds::CountSum(sold);
  if (!total) return kHandoverCountRefused;
  request.totalSold = *total;
  // Counts and prices within bounds can still multiply past them.
  if (!WithinMoneyLimit(request.normalSum) || !WithinMoneyLimit(request.madeToOrderSum))
    return kHandoverMoneyRefused;
  return {};
}

}  // namespace

ReadResult ReadRequest(std::u16string_view param, std::u16string_view openingAmount) {
  ReadResult result;
  CXmlDoc doc;
  doc.Parse(param);  // a damaged fragment is read as far as its index reaches
  if (!doc.Find(kFinshWorkSection)) {
    result.failure = kHandoverUnknownFailure;
    return result;
  }
  result.found = true;
  Request request;
  if (!ReadFigures(doc, openingAmount, request)) {
    result.failure = kHandoverMoneyRefused;
    return result;
  }
  const std::u16string_view refusal = ReadLines(doc, request);
  if (!refusal.empty()) {
    result.failure = refusal;
    return result;
  }
  result.request = std::move(request);
  return result;
}

}  // namespace CashierHandover

std::u16string DifferenceText(std::u16string_view shown) {
  if (shown.starts_with(kSurplus))
    return Helpers::MoneyText(MessageFields::ParseFloat(shown.substr(kSurplus.size())));
  // The sign goes on the amount, so an odd text such as "少了-2" still
  // gives a well-formed number.
  if (shown.starts_with(kShortfall))
    return Helpers::MoneyText(-MessageFields::ParseFloat(shown.substr(kShortfall.size())));
  return u"0";
}

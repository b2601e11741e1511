/*
 * Collects the markup of the listed wares in m_wares as Add is called, then Text wraps it in the
 * OrderWareList root. Add checks Listed itself, so callers may skip that check.
 */
#include "functions/OrderWareListText.h"

#include "functions/ElementText.h"

namespace {

constexpr int kPackaged = 1;
constexpr std::u16string_view kRoot = u"OrderWareList";

}  // namespace

// Only a properties value of exactly 1 is listed; any other value leaves the ware out.
bool OrderWareListText::Listed(const WareOrderRow& ware) { return ware.properties == kPackaged; }

void OrderWareListText::Add(const WareOrderRow& ware, std::u16string_view typeName) {
  using namespace ElementText;
  if (!Listed(ware)) return;
  m_wares += u"<Ware";
  AppendIntAttr(m_wares, u"id", ware.id);
  AppendIntAttr(m_wares, u"orderid", ware.orderId);
  AppendAttr(m_wares, u"typename", typeName);
  AppendAttr(m_wares, u"name", ware.name);
  AppendMoneyAttr(m_wares, u"price", ware.price);
  CloseEmpty(m_wares);
}

std::u16string OrderWareListText::Text() const {
  std::u16string out;
  out.reserve(m_wares.size() + 64);
  // An empty list yields <OrderWareList/> alone; the same flag goes to Close so no closing tag
  // follows.
  ElementText::Open(out, kRoot, m_wares.empty());
  out += m_wares;
  ElementText::Close(out, kRoot, m_wares.empty());
  return out;
}

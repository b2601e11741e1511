/*
 * Builds the ware list with one markup string per shown type, held in m_wares at the same index as
 * the type in m_types. Add sends each usable ware to its type's string, and Text writes the type
 * list followed by each type's wares in type order, so the wares come out grouped by type whatever
 * order the store gives them. m_types is a reference, so the vector given to the constructor must
 * outlive this object.
 */
#include "functions/WareListText.h"

#include "functions/ElementText.h"

namespace {

using namespace ElementText;

void AppendType(std::u16string& out, const WareTypeInfo& type) {
  out += u"<type";
  AppendIntAttr(out, u"id", type.id);
  AppendAttr(out, u"name", type.name);
  CloseEmpty(out);
}

// Only usable wares reach the counter, so their count flag is always "1".
void AppendWare(std::u16string& out, const WareListRow& ware) {
  out += u"<Ware";
  AppendIntAttr(out, u"id", ware.id);
  AppendIntAttr(out, u"typeid", ware.typeId);
  AppendAttr(out, u"name", ware.name);
  AppendIntAttr(out, u"count", 1);
  AppendMoneyAttr(out, u"price", ware.price);
  CloseEmpty(out);
}

}  // namespace

WareListText::WareListText(const std::vector<WareTypeInfo>& types)
    : m_types(types), m_wares(types.size()) {}

void WareListText::Add(const WareListRow& ware) {
  if (!ware.usable) return;
  // A ware whose typeId matches no shown type is dropped and is not counted in m_shown.
  for (std::size_t t = 0; t < m_types.size(); ++t) {
    if (m_types[t].id != ware.typeId) continue;
    AppendWare(m_wares[t], ware);
    ++m_shown;
    return;  // type ids are unique
  }
}

std::u16string WareListText::Text() const {
  // An estimate: 128 for the fixed tags plus 48 per type element; a low guess only costs a
  // reallocation.
  std::size_t length = 128 + m_types.size() * 48;
  for (const std::u16string& wares : m_wares) length += wares.size();
  std::u16string out;
  out.reserve(length);
  Open(out, u"WareList", false);
  Open(out, u"WareType", m_types.empty());
  for (const WareTypeInfo& type : m_types) AppendType(out, type);
  Close(out, u"WareType", m_types.empty());
  // With types present but no usable wares, this writes <Wares/> whole.
  Open(out, u"Wares", m_shown == 0);
  for (const std::u16string& wares : m_wares) out += wares;
  Close(out, u"Wares", m_shown == 0);
  Close(out, u"WareList", false);
  return out;
}

std::u16string WareListText::WithoutTypes() {
  std::u16string out;
  Open(out, u"WareList", false);
  // Writes <WareType/> and no Wares element at all.
  Open(out, u"WareType", true);
  Close(out, u"WareList", false);
  return out;
}

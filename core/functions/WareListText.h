// The ware list's reply body (function 1/0) written straight into text as
// the store's rows go by (see ElementText).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "store/WareListRow.h"
#include "store/WareTypeInfo.h"

class WareListText {
public:
  // `types` in the order the counter shows them.
  explicit WareListText(const std::vector<WareTypeInfo>& types);

  // Lists a ware under its type; wares that are not usable, or of a type not
  // shown, are left out. Within a type the wares keep the order they came in.
  void Add(const WareListRow& ware);

  std::u16string Text() const;

  // The body when the types could not be read: an empty type list and no
  // ware list at all.
  static std::u16string WithoutTypes();

private:
  const std::vector<WareTypeInfo>& m_types;
  std::vector<std::u16string> m_wares;  // the markup of each type's wares
  std::size_t m_shown = 0;
};

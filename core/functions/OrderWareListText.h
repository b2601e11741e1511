// The display order list's reply body (function 1/6) written straight into
// text as the store's rows go by (see ElementText): the counter screen asks
// for it with every reload of its ware grid.
#pragma once

#include <string>
#include <string_view>

#include "store/WareOrderRow.h"

class OrderWareListText {
public:
  // Lists a ware in the order given; made-to-order wares keep their place in
  // their own menu, so only packaged wares are listed. typeName: the name of
  // its type, empty when the type is missing.
  void Add(const WareOrderRow& ware, std::u16string_view typeName);
  // Whether Add would list the ware.
  static bool Listed(const WareOrderRow& ware);

  std::u16string Text() const;

private:
  std::u16string m_wares;  // the markup of the wares listed so far
};

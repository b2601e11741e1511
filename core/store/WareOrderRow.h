// One ware as the display order list shows it, read straight from the
// store's row: the name points into the row and is valid only while the row
// is being visited.
#pragma once

#include <cstdint>
#include <string_view>

struct WareOrderRow {
  std::int32_t id = 0;
  std::int32_t orderId = 0;
  std::int32_t typeId = 0;
  std::int32_t properties = 0;
  float price = 0;
  std::u16string_view name;
};

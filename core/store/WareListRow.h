// One ware as the counter's ware list shows it, read straight from the
// store's row: the name points into the row and is valid only while the row
// is being visited.
#pragma once

#include <cstdint>
#include <string_view>

struct WareListRow {
  std::int32_t id = 0;
  std::int32_t typeId = 0;
  bool usable = false;
  float price = 0;
  std::u16string_view name;
};

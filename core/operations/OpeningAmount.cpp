/*
 * Picks the shift's opening amount: the café login's text when it gives one, else the fallback.
 */
#include "operations/OpeningAmount.h"

#include "operations/FigureBounds.h"

std::optional<float> ShiftOpeningAmount(std::u16string_view cafeLoginAmount,
                                        std::optional<float> otherwise) {
  if (cafeLoginAmount.empty()) return otherwise;
  // A text that is not money yields none, not the fallback.
  return FigureBounds::ReadMoney(cafeLoginAmount);
}

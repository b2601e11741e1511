// The opening amount of the open cashier shift: the one figure the handover
// form shows as the cash the shift began with ("cb-1-7" `presectioncash`) and
// the handover closes the section with and sends as pre_shelve. Both ask here,
// so the cashier is never shown one amount while another is stored. Pure
// function; any thread.
#pragma once

#include <optional>
#include <string_view>

// The café login's amount (pre_shelve of its reply) when it gave one, else
// `otherwise`. None when the café login's text is not a money figure
// (FigureBounds), which the handover refuses to store.
std::optional<float> ShiftOpeningAmount(std::u16string_view cafeLoginAmount,
                                        std::optional<float> otherwise);

// FigureBounds: how the operations read the money figures and counts the
// page sends. A figure is taken only when it is a plain decimal number that a
// counter could mean; anything else ("1e39", "NaN", "inf", a count beyond 32
// bits, a word) is refused, so it can never be stored, open the next shift
// or reach the server. Blank text reads 0, as a field the page left out.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

class CXmlDoc;

namespace FigureBounds {

// Money figures lie within ±kMoneyLimit (yuan).
inline constexpr double kMoneyLimit = 100000000.00;
inline constexpr std::int64_t kCountLimit = 2147483647;

// A money figure: white space around an optional sign, digits with at most
// one decimal point (at least one digit) and an optional exponent; finite and
// within ±kMoneyLimit. None for anything else.
std::optional<float> ReadMoney(std::u16string_view text);

// A count: white space around an optional sign and decimal digits, within
// 0..kCountLimit ("-0" is 0). None for anything else, "1.5" included.
std::optional<int> ReadCount(std::u16string_view text);

// A sum of counts, kept wide by the caller: none once it leaves 0..kCountLimit.
std::optional<int> CountSum(std::int64_t sum);

// The attribute `name` of the current element of `doc`, read as above; a
// missing attribute is blank. False (and `value` unchanged) when refused.
bool ReadMoneyAttr(const CXmlDoc& doc, std::u16string_view name, float& value);
bool ReadCountAttr(const CXmlDoc& doc, std::u16string_view name, int& value);

}  // namespace FigureBounds

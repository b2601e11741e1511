#include "operations/FigureBounds.h"

#include <charconv>
#include <cmath>
#include <string>

#include "support/CXmlDoc.h"

namespace FigureBounds {
namespace {

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string_view Trimmed(std::u16string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Length of the run of digits at `i`.
std::size_t Digits(std::u16string_view text, std::size_t i) {
  std::size_t n = 0;
  while (i + n < text.size() && IsDigit(text[i + n])) ++n;
  return n;
}

// True when all of `text` (sign already taken off) is digits, an optional
// fraction and an optional exponent, with a digit before or after the point.
// Only this shape goes to the converter, which would also take "inf", "nan"
// and hexadecimal.
bool IsDecimal(std::u16string_view text) {
  std::size_t i = Digits(text, 0);
  std::size_t digits = i;
  if (i < text.size() && text[i] == u'.') {
    const std::size_t fraction = Digits(text, i + 1);
    digits += fraction;
    i += 1 + fraction;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    const std::size_t exponent = Digits(text, i);
    if (exponent == 0) return false;
    i += exponent;
  }
  return i == text.size();
}

// Takes a leading sign off `text`; true when it was "-".
bool TakeSign(std::u16string_view& text) {
  if (text.empty() || (text.front() != u'+' && text.front() != u'-')) return false;
  const bool negative = text.front() == u'-';
  text.remove_prefix(1);
  return negative;
}

}  // namespace

std::optional<float> ReadMoney(std::u16string_view text) {
  text = Trimmed(text);
  if (text.empty()) return 0.0f;
  const bool negative = TakeSign(text);
  if (!IsDecimal(text)) return std::nullopt;
  const std::string ascii(text.begin(), text.end());  // IsDecimal left only ASCII
  double value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
  if (!std::isfinite(value) || value > kMoneyLimit) return std::nullopt;
  return static_cast<float>(negative ? -value : value);
}

std::optional<int> ReadCount(std::u16string_view text) {
  text = Trimmed(text);
  if (text.empty()) return 0;
  const bool negative = TakeSign(text);
  if (text.empty() || Digits(text, 0) != text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (char16_t c : text) {
    value = value * 10 + (c - u'0');
    if (value > kCountLimit) return std::nullopt;
  }
  if (negative && value != 0) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<int> CountSum(std::int64_t sum) {
  if (sum < 0 || sum > kCountLimit) return std::nullopt;
  return static_cast<int>(sum);
}

bool ReadMoneyAttr(const CXmlDoc& doc, std::u16string_view name, float& value) {
  const std::optional<float> read = ReadMoney(doc.GetAttr(name));
  if (read) value = *read;
  return read.has_value();
}

bool ReadCountAttr(const CXmlDoc& doc, std::u16string_view name, int& value) {
  const std::optional<int> read = ReadCount(doc.GetAttr(name));
  if (read) value = *read;
  return read.has_value();
}

}  // namespace FigureBounds

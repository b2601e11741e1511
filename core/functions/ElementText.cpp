/*
 * Appends markup pieces to a caller-owned string: the caller writes "<name", adds attributes with
 * the Append*Attr functions, and ends the element with CloseEmpty, while Open and Close wrap a
 * parent around children. Nothing here checks the order of calls, so a caller that skips a step
 * leaves markup that is not well formed.
 */
#include "functions/ElementText.h"

#include <charconv>

#include "support/CXmlDoc.h"
#include "support/Helpers.h"

namespace {

constexpr std::u16string_view kLineEnd = u"\r\n";

// to_chars writes ASCII digits and a possible minus sign with no terminator, and 24 chars hold the
// longest long long (20 chars). Widening each char to char16_t keeps its value, so -42 becomes
// u"-42".
void AppendInt(std::u16string& out, long long value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  for (const char* c = digits; c != result.ptr; ++c) out += static_cast<char16_t>(*c);
}

// Writes the leading space and the opening quote only; every caller must follow with the value and
// the closing quote.
void AppendName(std::u16string& out, std::u16string_view name) { out.append(u" ").append(name).append(u"=\""); }

}  // namespace

namespace ElementText {

void AppendAttr(std::u16string& out, std::u16string_view name, std::u16string_view value) {
  AppendName(out, name);
  CXmlDoc::AppendEscapedAttr(out, value);
  out += u'"';
}

void AppendIntAttr(std::u16string& out, std::u16string_view name, long long value) {
  AppendName(out, name);
  AppendInt(out, value);
  out += u'"';
}

void AppendMoneyAttr(std::u16string& out, std::u16string_view name, float value) {
  AppendName(out, name);
  Helpers::AppendMoneyText(out, value);
  out += u'"';
}

void CloseEmpty(std::u16string& out) { out.append(u"/>").append(kLineEnd); }

// With empty true the element is written whole as <name/>, so Close must get the same flag or a
// stray closing tag follows.
void Open(std::u16string& out, std::u16string_view name, bool empty) {
  out.append(u"<").append(name).append(empty ? u"/>" : u">").append(kLineEnd);
}

void Close(std::u16string& out, std::u16string_view name, bool empty) {
  if (!empty) out.append(u"</").append(name).append(u">").append(kLineEnd);
}

}  // namespace ElementText

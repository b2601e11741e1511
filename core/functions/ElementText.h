// The document's markup written straight into text, for the long lists the
// counter asks for on the window's main loop, where building thousands of
// elements one edit at a time in a document held the screen still. The
// markup is the document's own: one element to a line with CR LF after it,
// an empty element closed as `<x/>`, attribute values escaped as the
// document escapes them.
#pragma once

#include <string>
#include <string_view>

namespace ElementText {

// ` name="value"`, the value escaped.
void AppendAttr(std::u16string& out, std::u16string_view name, std::u16string_view value);
void AppendIntAttr(std::u16string& out, std::u16string_view name, long long value);
// The value as the money text ("%.2f").
void AppendMoneyAttr(std::u16string& out, std::u16string_view name, float value);
// Ends an element that has no children: "/>" and the line end.
void CloseEmpty(std::u16string& out);
// Opens `name` for children, or writes it whole when it has none.
void Open(std::u16string& out, std::u16string_view name, bool empty);
// Closes what Open opened for children; nothing for an element written whole.
void Close(std::u16string& out, std::u16string_view name, bool empty);

}  // namespace ElementText

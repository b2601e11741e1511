// JsonText: a UTF-8 text as a JSON string literal, for the callback stream.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace JsonText {

// The quoted literal. Control characters and the line and paragraph
// separators are escaped, so the result is always one line.
std::string Quote(std::string_view utf8);

}  // namespace JsonText

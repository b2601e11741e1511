#include "JsonText.h"

#include <cstdio>

namespace JsonText {

namespace {

void AppendEscape(std::string& out, unsigned code) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", code);
  out += buffer;
}

}  // namespace

std::string Quote(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 16);
  out += '"';
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          AppendEscape(out, c);
        } else if (c == 0xE2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xA8) {
          // U+2028 and U+2029 end a line for some readers of the stream.
          AppendEscape(out, 0x2028 + (static_cast<unsigned char>(utf8[i + 2]) - 0xA8));
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace JsonText

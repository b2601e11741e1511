// JsonText: callback payloads travel as one-line JSON strings.
#include "JsonText.h"

#include <gtest/gtest.h>

namespace {

// Each row pairs raw text with the exact JSON literal Quote must return, outer quotes included.
struct QuoteCase {
  const char* name;
  std::string text;
  std::string quoted;
};

// U+2028 and U+2029 are escaped, being line ends to JavaScript, while other three-byte characters
// sharing their first two bytes stay as UTF-8, so the third byte decides.
TEST(JsonText, QuotesEveryTextAsOneLine) {
  const QuoteCase cases[] = {
      {"empty", "", "\"\""},
      {"plain", "cb-1-1", "\"cb-1-1\""},
      {"quotes and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line breaks", "a\r\nb", "\"a\\r\\nb\""},
      {"control characters", std::string("\x01\x1f\t", 3), "\"\\u0001\\u001f\\t\""},
      {"chinese kept as UTF-8", "结账成功！", "\"结账成功！\""},
      {"line separator", "a\xE2\x80\xA8" "b", "\"a\\u2028b\""},
      {"paragraph separator", "\xE2\x80\xA9", "\"\\u2029\""},
      {"other E2 80 characters kept", "\xE2\x80\x94", "\"\xE2\x80\x94\""},
      {"xml", "<R a=\"1\"/>", "\"<R a=\\\"1\\\"/>\""},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonText::Quote(c.text), c.quoted);
  }
}

}  // namespace

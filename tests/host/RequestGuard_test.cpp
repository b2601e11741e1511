// RequestGuard: which requests may reach the core at all.
#include "RequestGuard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A 32-character lowercase hex token; the guard below also gets port 8123, which the peer checks
// use.
const std::string kToken = "0123456789abcdef0123456789abcdef";

// A route of nullopt means RouteOf must refuse the path.
struct RouteCase {
  const char* name;
  std::string path;
  std::optional<std::string> route;
};

// RouteOf accepts a path only when its first segment equals the token exactly, and returns what
// follows the next slash, e.g. "/<token>/res/HTML/130" gives "res/HTML/130", and an empty route
// for the bare token with or without a slash.
TEST(RequestGuard, FindsTheRouteBelowTheTokenOnly) {
  const RouteCase cases[] = {
      {"page", "/" + kToken + "/res/HTML/130", "res/HTML/130"},
      {"root with slash", "/" + kToken + "/", ""},
      {"root without slash", "/" + kToken, ""},
      {"call", "/" + kToken + "/call", "call"},
      {"no token", "/res/HTML/130", std::nullopt},
      {"empty", "", std::nullopt},
      {"bare slash", "/", std::nullopt},
      {"token one digit short", "/" + kToken.substr(1) + "/call", std::nullopt},
      {"token with a suffix", "/" + kToken + "x/call", std::nullopt},
      {"token in upper case", "/0123456789ABCDEF0123456789ABCDEF/call", std::nullopt},
      {"token later in the path", "/x/" + kToken + "/call", std::nullopt},
  };
  RequestGuard guard(kToken, 8123);
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto route = guard.RouteOf(c.path);
    ASSERT_EQ(route.has_value(), c.route.has_value());
    if (route) {
      // The route is turned into a std::string to compare it with the expected text.
      EXPECT_EQ(std::string(*route), *c.route);
    }
  }
}

// With an empty token, "//call" has an empty first segment; it must still be refused, so an empty
// token opens no route.
TEST(RequestGuard, RefusesAnEmptyToken) {
  RequestGuard guard("", 8123);
  EXPECT_FALSE(guard.RouteOf("//call").has_value());
  EXPECT_FALSE(guard.RouteOf("/").has_value());
}

// Host and Origin as header values; nullopt means the header is absent.
struct PeerCase {
  const char* name;
  std::optional<std::string> host;
  std::optional<std::string> origin;
  bool trusted;
};

TEST(RequestGuard, TrustsOnlyItsOwnHostAndOrigin) {
  const PeerCase cases[] = {
      {"own host, no origin", "127.0.0.1:8123", std::nullopt, true},
      {"own host and origin", "127.0.0.1:8123", "http://127.0.0.1:8123", true},
      {"no host", std::nullopt, std::nullopt, false},
      {"rebinding name", "attacker.example:8123", std::nullopt, false},
      {"localhost by name", "localhost:8123", std::nullopt, false},
      {"other port", "127.0.0.1:8124", std::nullopt, false},
      {"host without port", "127.0.0.1", std::nullopt, false},
      {"foreign origin", "127.0.0.1:8123", "http://127.0.0.1:9000", false},
      {"https origin", "127.0.0.1:8123", "https://127.0.0.1:8123", false},
      {"null origin", "127.0.0.1:8123", "null", false},
      {"origin with a path", "127.0.0.1:8123", "http://127.0.0.1:8123/", false},
  };
  RequestGuard guard(kToken, 8123);
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The string_views point into the case's strings, which outlive the call.
    std::optional<std::string_view> host, origin;
    if (c.host) host = *c.host;
    if (c.origin) origin = *c.origin;
    EXPECT_EQ(guard.TrustedPeer(host, origin), c.trusted);
  }
}

// CheckBody returns 0 to accept, 413 when the size in bytes exceeds kMaxBody (exactly kMaxBody
// passes), and 400 for text that is not valid UTF-8: a broken sequence, an encoded surrogate, an
// embedded NUL, or bytes from another encoding.
TEST(RequestGuard, ChecksTheBodysSizeAndText) {
  EXPECT_EQ(RequestGuard::CheckBody(""), 0);
  EXPECT_EQ(RequestGuard::CheckBody("<FUNCTION>收银</FUNCTION>"), 0);
  EXPECT_EQ(RequestGuard::CheckBody(std::string(RequestGuard::kMaxBody, 'a')), 0);
  EXPECT_EQ(RequestGuard::CheckBody(std::string(RequestGuard::kMaxBody + 1, 'a')), 413);
  EXPECT_EQ(RequestGuard::CheckBody("\xC3\x28"), 400);                  // broken sequence
  EXPECT_EQ(RequestGuard::CheckBody("\xED\xA0\x80"), 400);              // a surrogate
  EXPECT_EQ(RequestGuard::CheckBody(std::string("a\0b", 3)), 400);      // a NUL cuts the text
  EXPECT_EQ(RequestGuard::CheckBody("\xB5\xC7\xC2\xBC"), 400);          // GBK, not UTF-8
}

}  // namespace

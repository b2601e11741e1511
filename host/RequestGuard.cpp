/*
 * Implements the gateway's request checks: the token prefix of a path, the Host and Origin
 * headers, and the body's size and encoding. Each check returns a verdict for the caller to act
 * on.
 */
#include "RequestGuard.h"

#include <glib.h>

namespace {

// Compares without an early exit, so the time taken tells nothing about how
// much of a guessed token was right.
bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

RequestGuard::RequestGuard(std::string token, int port)
    : m_token(std::move(token)),
      m_host("127.0.0.1:" + std::to_string(port)),
      m_origin("http://" + m_host) {}

std::optional<std::string_view> RequestGuard::RouteOf(std::string_view path) const {
  if (path.empty() || path[0] != '/') return std::nullopt;
  path.remove_prefix(1);
  const size_t slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  // Without the emptiness check, path "/" would give an empty first segment that matches an empty
  // token.
  if (m_token.empty() || !SameSecret(first, m_token)) return std::nullopt;
  // "/TOKEN" has nothing below the token, so it is the root: an empty view rather than no route.
  if (slash == std::string_view::npos) return std::string_view();
  return path.substr(slash + 1);
}

bool RequestGuard::TrustedPeer(std::optional<std::string_view> host,
                               std::optional<std::string_view> origin) const {
  if (!host || *host != m_host) return false;
  // A request without an Origin header passes on its Host alone.
  return !origin || *origin == m_origin;
}

int RequestGuard::CheckBody(std::string_view body) {
  if (body.size() > kMaxBody) return 413;
  if (!g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr)) return 400;
  return 0;
}

// RequestGuard: who may use the gateway. Checks the token, the Host and the
// Origin of a request, and the size and text of its body, before anything
// else sees it. Immutable after construction; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class RequestGuard {
public:
  static constexpr size_t kMaxBody = 8 * 1024 * 1024;

  RequestGuard(std::string token, int port);

  const std::string& Token() const { return m_token; }
  // "http://127.0.0.1:PORT"
  const std::string& Origin() const { return m_origin; }

  // The path below the token ("res/HTML/130", "call", "" for the root), or
  // nothing when the path does not start with "/TOKEN/" or "/TOKEN".
  std::optional<std::string_view> RouteOf(std::string_view path) const;
  // True when the Host header names the gateway itself and the Origin header,
  // if sent, is the gateway's own.
  bool TrustedPeer(std::optional<std::string_view> host, std::optional<std::string_view> origin) const;
  // HTTP status for a body: 0 when acceptable, 413 too large, 400 not UTF-8.
  static int CheckBody(std::string_view body);

private:
  std::string m_token;
  std::string m_host;
  std::string m_origin;
};

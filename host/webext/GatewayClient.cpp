/*
 * Turns the gateway address the host passes in into a client, then sends each envelope as one
 * HTTP/1.1 POST over a loopback TCP connection kept open between calls. Call checks the kept
 * socket with Connected and opens a new one with Connect when needed. It then writes the whole
 * request with SendAll and reads one reply with Receive, which hands the bytes to GatewayReply.
 * Any failure closes the socket, so the next Call starts on a fresh connection; m_fd is the only
 * state that carries over between calls.
 */
#include "GatewayClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <utility>

#include "GatewayReply.h"

namespace {

constexpr std::string_view kScheme = "http://127.0.0.1:";

// Accepts only lowercase hexadecimal digits, at least one; an uppercase letter or any other
// character rejects the token.
bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::optional<GatewayClient> GatewayClient::ForBase(std::string_view base) {
  if (base.rfind(kScheme, 0) != 0) return std::nullopt;
  const std::string_view rest = base.substr(kScheme.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash > 5) return std::nullopt;
  unsigned port = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + slash, port);
  if (error != std::errc() || end != rest.data() + slash || port == 0 || port > 65535) return std::nullopt;
  const std::string_view tokenPart = rest.substr(slash + 1);
  if (tokenPart.size() < 2 || tokenPart.back() != '/' || !IsToken(tokenPart.substr(0, tokenPart.size() - 1)))
    return std::nullopt;
  return GatewayClient(static_cast<uint16_t>(port), std::string(base));
}

GatewayClient::GatewayClient(uint16_t port, std::string base) : m_port(port), m_base(std::move(base)) {
  const std::string hostPort = "127.0.0.1:" + std::to_string(m_port);
  // kScheme is 17 characters, so for port 8080 the path starts at 21 and reads "/ab12/", which
  // gives the request line "POST /ab12/call HTTP/1.1".
  const std::string path = m_base.substr(kScheme.size() + std::to_string(m_port).size());
  m_head = "POST " + path + "call HTTP/1.1\r\nHost: " + hostPort + "\r\nOrigin: http://" + hostPort +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: ";
}

GatewayClient::GatewayClient(GatewayClient&& other) noexcept
    : m_port(other.m_port), m_base(std::move(other.m_base)), m_head(std::move(other.m_head)),
      m_fd(std::exchange(other.m_fd, -1)) {}

GatewayClient::~GatewayClient() { Disconnect(); }

bool GatewayClient::Serves(std::string_view pageAddress) const { return pageAddress.rfind(m_base, 0) == 0; }

std::optional<std::string> GatewayClient::Call(std::string_view envelope) {
  // A failed send closes the socket and is not retried, because the gateway may already hold part
  // of the request.
  if (!Connected() && !Connect()) return std::nullopt;
  std::string request = m_head;
  request += std::to_string(envelope.size());
  request += "\r\n\r\n";
  request += envelope;
  if (!SendAll(request)) {
    Disconnect();
    return std::nullopt;
  }
  return Receive();
}

// A kept-alive connection the gateway has closed since (a restarted host
// took the port over, or the host went away) reads as ready with nothing
// in it; it is replaced before the request, never after.
bool GatewayClient::Connected() {
  if (m_fd < 0) return false;
  pollfd ready{m_fd, POLLIN, 0};
  // A zero timeout makes this a check, not a wait; any readiness (data, end of stream, error) or a
  // poll failure drops the socket.
  if (poll(&ready, 1, 0) == 0) return true;
  Disconnect();
  return false;
}

bool GatewayClient::Connect() {
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(m_port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int result;
  do result = connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  while (result != 0 && errno == EINTR);
  if (result != 0) {
    Disconnect();
    return false;
  }
  const int on = 1;
  // Each request is small and waits for its reply, so disabling Nagle's algorithm keeps its last
  // bytes from being held back.
  setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

void GatewayClient::Disconnect() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

bool GatewayClient::SendAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// Waits as long as the call runs, as the engine's own synchronous request
// would: a call may print or wait for the store.
std::optional<std::string> GatewayClient::Receive() {
  GatewayReply reply;
  char buffer[64 * 1024];
  GatewayReply::State state = GatewayReply::State::kIncomplete;
  while (state == GatewayReply::State::kIncomplete) {
    const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    state = reply.Feed(std::string_view(buffer, static_cast<size_t>(got)));
  }
  // The socket is kept only after a whole reply the gateway did not ask to close; a whole non-200
  // reply still leaves it open for the next call.
  if (state != GatewayReply::State::kComplete || reply.Closes()) Disconnect();
  if (state != GatewayReply::State::kComplete || reply.Status() != 200) return std::nullopt;
  return reply.Body();
}

// GatewayClient: the web process's own connection to the host's loopback
// gateway, for the page's synchronous calls. A synchronous request through
// the engine's network process costs several milliseconds and a long tail;
// a kept-alive socket of our own costs a fraction of one. It asks exactly
// what the page may ask itself (POST TOKEN/call on the page's own origin),
// so the gateway's checks apply unchanged.
// Used on the web process's main thread only, one call at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class GatewayClient {
public:
  // base: the page's gateway address "http://127.0.0.1:PORT/TOKEN/" (as the
  // host hands it to the web process); nullopt for anything else.
  static std::optional<GatewayClient> ForBase(std::string_view base);

  GatewayClient(GatewayClient&& other) noexcept;
  GatewayClient& operator=(GatewayClient&&) = delete;
  GatewayClient(const GatewayClient&) = delete;
  GatewayClient& operator=(const GatewayClient&) = delete;
  ~GatewayClient();

  // Whether a page at this address is the gateway's own page.
  bool Serves(std::string_view pageAddress) const;
  // One CallFunction: the reply envelope on 200, nullopt when the gateway
  // refused or could not be reached. Never sends a request twice: a request
  // the gateway may have received is not repeated.
  std::optional<std::string> Call(std::string_view envelope);

private:
  GatewayClient(uint16_t port, std::string base);
  bool Connected();
  bool Connect();
  void Disconnect();
  bool SendAll(std::string_view bytes);
  std::optional<std::string> Receive();

  uint16_t m_port;
  std::string m_base;  // "http://127.0.0.1:PORT/TOKEN/"
  std::string m_head;  // the request head up to the body's length
  int m_fd = -1;       // the kept-alive connection, -1 between connections
};

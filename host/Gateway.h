// Gateway: the loopback HTTP server between the page and the core. Serves the
// page's resources and runs the page's calls, registration, callback stream
// and acknowledgements (protocol: docs/gateway.md). Owned by CTilloraApp;
// runs on the main loop's thread, so a page call and a callback never overlap.
#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "GatewayConnections.h"
#include "PageChannel.h"
#include "RequestGuard.h"

class Gateway {
public:
  struct Handlers {
    std::function<std::string(const std::string&)> call;  // one envelope in, the reply out
    std::function<void()> firstRegistration;              // the page's first SetJSCallBack
  };

  Gateway(PageChannel& channel, Handlers handlers);
  ~Gateway();
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // Listens on 127.0.0.1:port (0: a free port), or on `inheritedSocket` when
  // it is a descriptor handed over by the previous host process. False with
  // a reason in `error`.
  bool Start(int port, const std::string& token, int inheritedSocket, std::string& error);
  // Closes the listening socket; requests already in progress still finish.
  void Stop();

  int Port() const { return m_port; }
  const std::string& Token() const { return m_guard->Token(); }
  // The listening socket, for handing over to the next host process.
  int ListeningFd() const;
  // "http://127.0.0.1:PORT/TOKEN/"
  std::string BaseAddress() const;
  void SetStartPage(std::string typeAndNumber) { m_startPage = std::move(typeAndNumber); }
  const std::string& StartPage() const { return m_startPage; }

private:
  static void OnEarly(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);
  static void OnRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query,
                        gpointer self);
  bool Admit(SoupServerMessage* message, const char* path, std::string_view& route);
  void Route(SoupServerMessage* message, std::string_view route, GHashTable* query);
  void ServeResource(SoupServerMessage* message, std::string_view typeAndNumber);
  void ServeCall(SoupServerMessage* message, const std::string& request);
  void ServeRegister(SoupServerMessage* message);
  void ServeEvents(SoupServerMessage* message, GHashTable* query);
  void ServeAck(SoupServerMessage* message, GHashTable* query);

  PageChannel& m_channel;
  Handlers m_handlers;
  SoupServer* m_server = nullptr;
  GSocket* m_socket = nullptr;
  std::unique_ptr<RequestGuard> m_guard;
  std::unique_ptr<GatewayConnections> m_connections;
  int m_port = 0;
  bool m_registered = false;
  std::string m_startPage = "HTML/104";
};

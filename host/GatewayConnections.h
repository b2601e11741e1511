// GatewayConnections: keeps the number and lifetime of the gateway's
// connections bounded. The server library leaves a kept-alive connection open
// for ever once the client has closed it, and stops accepting for good after
// one failed accept (no descriptor left); so every connection is watched here
// between its requests and closed when the peer has gone or it sat idle too
// long, and the server listens on a copy of the listening socket that is
// replaced when it stops accepting. Owned by Gateway; main loop thread only.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <map>
#include <string>

class GatewayConnections {
public:
  static constexpr size_t kMaxConnections = 256;
  static constexpr gint64 kIdleSeconds = 120;

  GatewayConnections() = default;
  ~GatewayConnections();
  GatewayConnections(const GatewayConnections&) = delete;
  GatewayConnections& operator=(const GatewayConnections&) = delete;

  // Serves `listener` (listening already) through `server`. False with a
  // reason in `error`.
  bool Start(GSocket* listener, SoupServer* server, std::string& error);
  // Stops watching; the server's own disconnect closes the connections.
  void Stop();
  // True when the request's connection is over the limit and every other one
  // is busy: it is to be answered 503 and closed.
  bool OverLimit(SoupServerMessage* message) const;

private:
  struct Connection {
    GSource* peerWatch = nullptr;
    gint64 idleSince = 0;  // monotonic microseconds; 0 while a request runs
    bool overLimit = false;
  };

  static gboolean OnListenerStuck(GSocket*, GIOCondition, gpointer self);
  static gboolean OnRelisten(gpointer self);
  static gboolean OnTick(gpointer self);
  static gboolean OnPeerEvent(GSocket* socket, GIOCondition condition, gpointer self);
  static void OnRequestStarted(SoupServer*, SoupServerMessage* message, gpointer self);
  static void OnRequestRead(SoupServer*, SoupServerMessage* message, gpointer self);
  static void OnRequestDone(SoupServer*, SoupServerMessage* message, gpointer self);

  bool Listen(std::string& error);
  void WatchListener();
  void Track(GSocket* socket);
  bool MakeRoom();
  void Sweep();
  void Close(GSocket* socket);
  void SetIdle(GSocket* socket, bool idle);

  GSocket* m_listener = nullptr;      // referenced; ours, never the server's
  GSocket* m_serverCopy = nullptr;    // referenced; the copy the server accepts on
  SoupServer* m_server = nullptr;     // not referenced: the Gateway owns both
  GSource* m_stuckWatch = nullptr;
  guint m_relisten = 0;
  guint m_tick = 0;
  std::map<GSocket*, Connection> m_connections;  // each socket referenced
};

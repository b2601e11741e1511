#include "GatewayConnections.h"

#include <gio/gio.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr guint kRelistenMilliseconds = 250;
constexpr guint kTickSeconds = 5;

}  // namespace

GatewayConnections::~GatewayConnections() { Stop(); }

bool GatewayConnections::Start(GSocket* listener, SoupServer* server, std::string& error) {
  m_listener = G_SOCKET(g_object_ref(listener));
  m_server = server;
  if (!Listen(error)) return false;
  g_signal_connect(server, "request-started", G_CALLBACK(&GatewayConnections::OnRequestStarted), this);
  g_signal_connect(server, "request-read", G_CALLBACK(&GatewayConnections::OnRequestRead), this);
  g_signal_connect(server, "request-finished", G_CALLBACK(&GatewayConnections::OnRequestDone), this);
  g_signal_connect(server, "request-aborted", G_CALLBACK(&GatewayConnections::OnRequestDone), this);
  m_tick = g_timeout_add_seconds(kTickSeconds, &GatewayConnections::OnTick, this);
  WatchListener();
  return true;
}

void GatewayConnections::Stop() {
  if (m_stuckWatch) {
    g_source_destroy(m_stuckWatch);
    g_source_unref(m_stuckWatch);
    m_stuckWatch = nullptr;
  }
  if (m_relisten) g_source_remove(m_relisten);
  if (m_tick) g_source_remove(m_tick);
  m_relisten = m_tick = 0;
  if (m_server) g_signal_handlers_disconnect_by_data(m_server, this);
  m_server = nullptr;
  for (auto& [socket, entry] : m_connections) {
    if (entry.peerWatch) {
      g_source_destroy(entry.peerWatch);
      g_source_unref(entry.peerWatch);
    }
    g_object_unref(socket);
  }
  m_connections.clear();
  g_clear_object(&m_serverCopy);
  g_clear_object(&m_listener);
}

// The server accepts on a copy of the listening socket, so that a copy it
// gave up on can be closed and replaced while the address stays the same.
bool GatewayConnections::Listen(std::string& error) {
  const int copy = fcntl(g_socket_get_fd(m_listener), F_DUPFD_CLOEXEC, 0);
  GError* failure = nullptr;
  GSocket* socket = copy < 0 ? nullptr : g_socket_new_from_fd(copy, &failure);
  if (copy >= 0 && !socket) close(copy);
  bool ok = socket && soup_server_listen_socket(m_server, socket, SoupServerListenOptions(0), &failure);
  if (!ok) {
    error = failure ? failure->message : "no descriptor left for the listening socket";
    if (socket) g_socket_close(socket, nullptr);
    g_clear_object(&socket);
  }
  g_clear_error(&failure);
  m_serverCopy = socket;
  return ok;
}

// Watched below the server's own priority: this only runs while connections
// wait and the server no longer takes them.
void GatewayConnections::WatchListener() {
  m_stuckWatch = g_socket_create_source(m_listener, G_IO_IN, nullptr);
  g_source_set_priority(m_stuckWatch, G_PRIORITY_LOW);
  g_source_set_callback(m_stuckWatch, G_SOURCE_FUNC(&GatewayConnections::OnListenerStuck), this, nullptr);
  g_source_attach(m_stuckWatch, nullptr);
}

gboolean GatewayConnections::OnListenerStuck(GSocket*, GIOCondition, gpointer self) {
  auto& keeper = *static_cast<GatewayConnections*>(self);
  if (keeper.m_serverCopy) g_socket_close(keeper.m_serverCopy, nullptr);
  g_clear_object(&keeper.m_serverCopy);
  keeper.Sweep();
  keeper.MakeRoom();
  g_source_unref(keeper.m_stuckWatch);
  keeper.m_stuckWatch = nullptr;
  keeper.m_relisten = g_timeout_add(kRelistenMilliseconds, &GatewayConnections::OnRelisten, self);
  return G_SOURCE_REMOVE;
}

gboolean GatewayConnections::OnRelisten(gpointer self) {
  auto& keeper = *static_cast<GatewayConnections*>(self);
  std::string error;
  if (!keeper.Listen(error)) return G_SOURCE_CONTINUE;  // still no descriptor: a moment later
  keeper.m_relisten = 0;
  keeper.WatchListener();
  return G_SOURCE_REMOVE;
}

gboolean GatewayConnections::OnTick(gpointer self) {
  static_cast<GatewayConnections*>(self)->Sweep();
  return G_SOURCE_CONTINUE;
}

// A new connection over the limit takes the place of the longest idle one;
// when every one is busy it is marked, and its request gets 503.
void GatewayConnections::Track(GSocket* socket) {
  bool over = false;
  if (m_connections.size() >= kMaxConnections) {
    Sweep();
    over = m_connections.size() >= kMaxConnections && !MakeRoom();
  }
  Connection& entry = m_connections[G_SOCKET(g_object_ref(socket))];
  entry.overLimit = over;
  SetIdle(socket, true);
}

bool GatewayConnections::OverLimit(SoupServerMessage* message) const {
  auto it = m_connections.find(soup_server_message_get_socket(message));
  return it != m_connections.end() && it->second.overLimit;
}

// Closes the connection that has been idle longest; false when every one is
// in the middle of a request (or is a page's event stream).
bool GatewayConnections::MakeRoom() {
  auto oldest = m_connections.end();
  for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
    if (it->second.idleSince && (oldest == m_connections.end() || it->second.idleSince < oldest->second.idleSince))
      oldest = it;
  }
  if (oldest == m_connections.end()) return false;
  Close(oldest->first);
  return true;
}

// Forgets what the server closed itself and closes what sat idle too long.
void GatewayConnections::Sweep() {
  const gint64 limit = g_get_monotonic_time() - kIdleSeconds * G_USEC_PER_SEC;
  std::vector<GSocket*> done;
  for (const auto& [socket, entry] : m_connections) {
    if (g_socket_is_closed(socket) || (entry.idleSince && entry.idleSince < limit)) done.push_back(socket);
  }
  for (GSocket* socket : done) Close(socket);
}

// The server notices on its next read and lets the connection go; closing
// a socket it closed already is a no-op, never a second close.
void GatewayConnections::Close(GSocket* socket) {
  auto it = m_connections.find(socket);
  if (it == m_connections.end()) return;
  if (it->second.peerWatch) {
    g_source_destroy(it->second.peerWatch);
    g_source_unref(it->second.peerWatch);
  }
  m_connections.erase(it);
  if (!g_socket_is_closed(socket)) {
    g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    g_socket_close(socket, nullptr);
  }
  g_object_unref(socket);
}

// Between requests the socket is watched: the peer closing it (or sending
// the next request) makes it readable.
void GatewayConnections::SetIdle(GSocket* socket, bool idle) {
  auto it = m_connections.find(socket);
  if (it == m_connections.end()) return;
  Connection& entry = it->second;
  entry.idleSince = idle ? g_get_monotonic_time() : 0;
  if (entry.peerWatch) {
    g_source_destroy(entry.peerWatch);
    g_source_unref(entry.peerWatch);
    entry.peerWatch = nullptr;
  }
  if (!idle || g_socket_is_closed(socket)) return;
  entry.peerWatch = g_socket_create_source(socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
  g_source_set_callback(entry.peerWatch, G_SOURCE_FUNC(&GatewayConnections::OnPeerEvent), this, nullptr);
  g_source_attach(entry.peerWatch, nullptr);
}

gboolean GatewayConnections::OnPeerEvent(GSocket* socket, GIOCondition condition, gpointer self) {
  auto& keeper = *static_cast<GatewayConnections*>(self);
  auto it = keeper.m_connections.find(socket);
  if (it == keeper.m_connections.end()) return G_SOURCE_REMOVE;
  if (!g_socket_is_closed(socket) && !(condition & (G_IO_HUP | G_IO_ERR))) {
    char byte;
    const ssize_t got = recv(g_socket_get_fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (got > 0) {
      // The next request: the server reads it; watching resumes once it is answered.
      g_source_unref(it->second.peerWatch);
      it->second.peerWatch = nullptr;
      return G_SOURCE_REMOVE;
    }
  }
  keeper.Close(socket);  // the peer closed it, or the server did
  return G_SOURCE_REMOVE;
}

void GatewayConnections::OnRequestStarted(SoupServer*, SoupServerMessage* message, gpointer self) {
  auto& keeper = *static_cast<GatewayConnections*>(self);
  GSocket* socket = soup_server_message_get_socket(message);
  if (socket && !keeper.m_connections.count(socket)) keeper.Track(socket);
}

void GatewayConnections::OnRequestRead(SoupServer*, SoupServerMessage* message, gpointer self) {
  static_cast<GatewayConnections*>(self)->SetIdle(soup_server_message_get_socket(message), false);
}

void GatewayConnections::OnRequestDone(SoupServer*, SoupServerMessage* message, gpointer self) {
  static_cast<GatewayConnections*>(self)->SetIdle(soup_server_message_get_socket(message), true);
}

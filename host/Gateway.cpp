/*
 * Serves the page and its calls over HTTP on the IPv4 loopback, either on a port it binds itself
 * or on a listening socket handed in. Start must run first: it fixes the real port, builds the
 * RequestGuard that holds the token, and hands the socket to GatewayConnections, which feeds the
 * libsoup server. Each request is admitted twice, in OnEarly before its body is read and in
 * OnRequest after. Route then sends it to a compiled-in resource, to the page's event stream in
 * PageChannel, or to the call, register and ack handlers.
 */
#include "Gateway.h"

#include <gio/gio.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <optional>

#include "GatewayConnections.h"
#include "PageResources.h"

namespace {

// Sent only with HTML resources: scripts, styles, fonts and requests come from the gateway's own
// origin, images from it or data URLs, and forms, frames and base addresses are refused outright.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A missing header gives nullopt, so an empty value stays distinct from none; the view points into
// the message's headers and lives only as long as they do.
std::optional<std::string_view> Header(SoupServerMessage* message, const char* name) {
  const char* value = soup_message_headers_get_one(soup_server_message_get_request_headers(message), name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

// Every answer, refusals and redirects included, forbids caching, type sniffing and referrers.
void SetCommonHeaders(SoupServerMessage* message) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_replace(headers, "Referrer-Policy", "no-referrer");
}

// The text is passed as static memory, so it must be a string literal or otherwise live for the
// whole program.
void Refuse(SoupServerMessage* message, guint status, const char* text) {
  SetCommonHeaders(message);
  soup_server_message_set_status(message, status, nullptr);
  soup_server_message_set_response(message, "text/plain; charset=utf-8", SOUP_MEMORY_STATIC, text,
                                   std::char_traits<char>::length(text));
}

// The body is copied into the response, so the caller's string may go at once.
void Answer(SoupServerMessage* message, const char* contentType, const std::string& body) {
  SetCommonHeaders(message);
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  soup_server_message_set_response(message, contentType, SOUP_MEMORY_COPY, body.data(), body.size());
}

// The unread rest of a refused body is read and dropped, up to a bound, so
// the client can finish sending and read the answer instead of a reset.
struct Drain {
  // At most 256 MiB are read and dropped, in reads of up to 64 KiB; a client that sends more loses
  // the connection.
  static constexpr gsize kBudget = 256 * 1024 * 1024;
  explicit Drain(GIOStream* connection) : stream(connection) {}
  GIOStream* stream;
  gsize left = kBudget;
  char buffer[64 * 1024];

  // The Drain owns itself and the stolen stream; OnRead alone frees both.
  static void Next(Drain* drain) {
    g_input_stream_read_async(g_io_stream_get_input_stream(drain->stream), drain->buffer, sizeof drain->buffer,
                              G_PRIORITY_LOW, nullptr, &Drain::OnRead, drain);
  }
  static void OnRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* drain = static_cast<Drain*>(data);
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    // A read of zero (the client closed) or an error ends the drain, as does a read that would use
    // up the budget; for example, with 10 bytes left, a read of 10 ends it.
    if (got > 0 && static_cast<gsize>(got) < drain->left) {
      drain->left -= static_cast<gsize>(got);
      return Next(drain);
    }
    g_io_stream_close(drain->stream, nullptr, nullptr);
    g_object_unref(drain->stream);
    delete drain;
  }
};

// Over the connection limit: the client is told to come back, on a new
// connection once others have gone.
void RefuseBusy(SoupServerMessage* message) {
  // A 503 with Connection: close, so this connection is not reused.
  Refuse(message, SOUP_STATUS_SERVICE_UNAVAILABLE, "Too many connections\n");
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection", "close");
}

// A body too large to accept is never kept: the answer goes out at once and
// the connection closes once the client has stopped sending.
void RefuseUnread(SoupServerMessage* message) {
  // The connection is taken from the server, so the answer is written raw; its Content-Length of
  // 23 is the byte count of "Request body too large" plus its newline.
  static const char kAnswer[] =
      "HTTP/1.1 413 Request Entity Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: 23\r\nCache-Control: no-store\r\nConnection: close\r\n\r\nRequest body too large\n";
  // Once stolen, the server no longer answers or reads this message; without a stream there is
  // nothing to write to.
  GIOStream* stream = soup_server_message_steal_connection(message);
  if (!stream) return;
  g_output_stream_write_all(g_io_stream_get_output_stream(stream), kAnswer, sizeof kAnswer - 1, nullptr, nullptr,
                            nullptr);
  // Drain deletes itself when the client stops sending or the budget runs out.
  Drain::Next(new Drain(stream));
}

// The running count of body bytes lives on the message itself, under the "tillora-received" key,
// starting at zero.
void CountChunk(SoupServerMessage* message, GBytes* chunk, gpointer) {
  auto received = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(message), "tillora-received"));
  received += g_bytes_get_size(chunk);
  g_object_set_data(G_OBJECT(message), "tillora-received", GSIZE_TO_POINTER(received));
  if (received > RequestGuard::kMaxBody) {
    // Disconnected first, so the refusal happens only once even if more chunks were already
    // queued.
    g_signal_handlers_disconnect_by_func(message, reinterpret_cast<gpointer>(&CountChunk), nullptr);
    RefuseUnread(message);
  }
}

// Decimal only, from 1 up: a missing, empty, zero, signed or non-digit value fails, so "page=0" is
// refused.
bool ParseNumber(GHashTable* query, const char* name, uint64_t& out) {
  if (!query) return false;
  const auto* text = static_cast<const char*>(g_hash_table_lookup(query, name));
  if (!text || !*text) return false;
  return g_ascii_string_to_unsigned(text, 10, 1, G_MAXUINT64, &out, nullptr);
}

// A header sent twice could be read one way here and another way elsewhere.
bool OnlyOnce(SoupServerMessage* message, const char* name) {
  struct Count {
    const char* name;
    int seen = 0;
  } count{name};
  // The capture-less lambda converts to the C callback; the count travels as its user data.
  soup_message_headers_foreach(
      soup_server_message_get_request_headers(message),
      [](const char* header, const char*, gpointer data) {
        auto* counted = static_cast<Count*>(data);
        // Header names compare without regard to case, so "host" and "HOST" both count as Host.
        if (g_ascii_strcasecmp(header, counted->name) == 0) ++counted->seen;
      },
      &count);
  // An absent header also passes here; whether one is required is left to TrustedPeer.
  return count.seen <= 1;
}

// The request line may name a server of its own (absolute form); only this
// gateway's address is accepted there, as in Host.
bool OwnAuthority(SoupServerMessage* message, int port) {
  GUri* uri = soup_server_message_get_uri(message);
  return uri && g_strcmp0(g_uri_get_scheme(uri), "http") == 0 && g_strcmp0(g_uri_get_host(uri), "127.0.0.1") == 0 &&
         g_uri_get_port(uri) == port;
}

bool IsMethod(SoupServerMessage* message, const char* method) {
  return g_strcmp0(soup_server_message_get_method(message), method) == 0;
}

// Binds only the IPv4 loopback; with port 0 the system picks a free port, which LocalPort then
// reads back.
GSocket* ListenOnLoopback(int port, std::string& error) {
  GError* failure = nullptr;
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &failure);
  if (socket) {
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
    // Hundreds of connects at once must wait in the queue, not be reset.
    g_socket_set_listen_backlog(socket, SOMAXCONN);
    const bool ok = g_socket_bind(socket, address, TRUE, &failure) && g_socket_listen(socket, &failure);
    g_object_unref(address);
    g_object_unref(loopback);
    // On any failure the socket is dropped and null returned, with the reason in `error`.
    if (!ok) g_clear_object(&socket);
  }
  if (!socket) error = failure ? failure->message : "cannot listen";
  g_clear_error(&failure);
  return socket;
}

// Gives 0 when the socket's local address cannot be read.
int LocalPort(GSocket* socket) {
  GSocketAddress* address = g_socket_get_local_address(socket, nullptr);
  if (!address) return 0;
  const int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address));
  g_object_unref(address);
  return port;
}

}  // namespace

Gateway::Gateway(PageChannel& channel, Handlers handlers)
    : m_channel(channel), m_handlers(std::move(handlers)) {}

// Connections are stopped before the server and socket they use are released.
Gateway::~Gateway() {
  Stop();
  g_clear_object(&m_server);
  g_clear_object(&m_socket);
}

// A descriptor of 0 or more is taken as a socket already listening, and `port` is then ignored;
// otherwise a new loopback socket is bound. False, with `error` set, when either way fails.
bool Gateway::Start(int port, const std::string& token, int inheritedSocket, std::string& error) {
  GError* failure = nullptr;
  if (inheritedSocket >= 0) {
    m_socket = g_socket_new_from_fd(inheritedSocket, &failure);
    if (!m_socket) error = failure ? failure->message : "the handed-over socket is unusable";
    // A socket listening already takes the longer queue as well.
    if (m_socket) listen(inheritedSocket, SOMAXCONN);
  } else {
    m_socket = ListenOnLoopback(port, error);
  }
  g_clear_error(&failure);
  if (!m_socket) return false;
  // The real port, not the one asked for, goes to the guard and to OwnAuthority, so a port of 0
  // still yields a checkable address.
  m_port = LocalPort(m_socket);
  m_guard = std::make_unique<RequestGuard>(token, m_port);
  m_server = soup_server_new("server-header", nullptr, nullptr);
  // The early handler runs on the headers, before the body; the normal one runs once the body is
  // in. A null path covers every path.
  soup_server_add_early_handler(m_server, nullptr, &Gateway::OnEarly, this, nullptr);
  soup_server_add_handler(m_server, nullptr, &Gateway::OnRequest, this, nullptr);
  m_connections = std::make_unique<GatewayConnections>();
  return m_connections->Start(m_socket, m_server, error);
}

// Safe to call again, as the destructor does after any earlier Stop; each part is checked before
// it is stopped.
void Gateway::Stop() {
  if (m_connections) m_connections->Stop();
  if (m_server) soup_server_disconnect(m_server);
}

// -1 until Start has a socket.
int Gateway::ListeningFd() const { return m_socket ? g_socket_get_fd(m_socket) : -1; }

std::string Gateway::BaseAddress() const { return m_guard->Origin() + "/" + m_guard->Token() + "/"; }

namespace {

// Replies are small and the page waits for each one: a reply written in two
// pieces must not wait for the browser's delayed acknowledgement of the first.
void SendWithoutDelay(SoupServerMessage* message) {
  GSocket* socket = soup_server_message_get_socket(message);
  if (socket) g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
}

}  // namespace

// Refuses early what may never reach the core, before its body is read.
void Gateway::OnEarly(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
  SendWithoutDelay(message);
  std::string_view route;
  auto& gateway = *static_cast<Gateway*>(self);
  // Order matters: the connection limit first, then the token and headers, then the declared
  // length, and only then the counting of an undeclared one.
  if (gateway.m_connections->OverLimit(message)) return RefuseBusy(message);
  if (!gateway.Admit(message, path, route)) return;
  const goffset declared =
      soup_message_headers_get_content_length(soup_server_message_get_request_headers(message));
  // A declared length over kMaxBody is refused without reading any of the body.
  if (declared > static_cast<goffset>(RequestGuard::kMaxBody)) return RefuseUnread(message);
  // A body without a declared length is counted as it arrives.
  g_signal_connect(message, "got-chunk", G_CALLBACK(&CountChunk), nullptr);
}

void Gateway::OnRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query,
                        gpointer self) {
  auto& gateway = *static_cast<Gateway*>(self);
  // A status set already means the early stage refused this message; that refusal goes out
  // unchanged.
  if (soup_server_message_get_status(message) != 0) return;  // refused early
  std::string_view route;
  if (!gateway.Admit(message, path, route)) return;
  gateway.Route(message, route, query);
}

// The token, the Host and the Origin; a refused request touches nothing.
bool Gateway::Admit(SoupServerMessage* message, const char* path, std::string_view& route) {
  const std::optional<std::string_view> below = m_guard->RouteOf(path ? path : "");
  // Every failed check gets the same 403, so the answer does not say which check failed.
  if (!below || !OnlyOnce(message, "Host") || !OnlyOnce(message, "Origin") || !OwnAuthority(message, m_port) ||
      !m_guard->TrustedPeer(Header(message, "Host"), Header(message, "Origin"))) {
    Refuse(message, SOUP_STATUS_FORBIDDEN, "Forbidden\n");
    return false;
  }
  route = *below;
  return true;
}

void Gateway::Route(SoupServerMessage* message, std::string_view route, GHashTable* query) {
  const bool get = IsMethod(message, SOUP_METHOD_GET);
  const bool post = IsMethod(message, SOUP_METHOD_POST);
  if (route.empty()) {
    if (!get) return Refuse(message, SOUP_STATUS_METHOD_NOT_ALLOWED, "Method not allowed\n");
    SetCommonHeaders(message);
    // A 303, so the browser loads the start page with a GET under the token's path.
    return soup_server_message_set_redirect(message, SOUP_STATUS_SEE_OTHER,
                                            ("/" + m_guard->Token() + "/res/" + m_startPage).c_str());
  }
  // substr is safe on short routes: a route of "re" simply yields "re".
  const bool resource = route.substr(0, 4) == "res/";
  const bool wantsGet = resource || route == "events";
  const bool wantsPost = route == "call" || route == "register" || route == "ack";
  if (!wantsGet && !wantsPost) return Refuse(message, SOUP_STATUS_NOT_FOUND, "Not found\n");
  // An unknown route is a 404 whatever its method; a known one with the wrong method, such as a
  // GET on "call", is a 405.
  if ((wantsGet && !get) || (wantsPost && !post))
    return Refuse(message, SOUP_STATUS_METHOD_NOT_ALLOWED, "Method not allowed\n");
  if (resource) return ServeResource(message, route.substr(4));
  if (route == "events") return ServeEvents(message, query);
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  // Joins the body's chunks into one block; an empty body gives an empty request.
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  const std::string request(data ? data : "", size);
  g_bytes_unref(bytes);
  // 413 is kept as it is; any other non-zero refusal is reported as text that is not UTF-8.
  const int refusal = RequestGuard::CheckBody(request);
  if (refusal == 413) return Refuse(message, 413, "Request body too large\n");
  if (refusal) return Refuse(message, SOUP_STATUS_BAD_REQUEST, "The request is not UTF-8 text\n");
  if (route == "call") return ServeCall(message, request);
  if (route == "register") return ServeRegister(message);
  // The only route left at this point is "ack".
  ServeAck(message, query);
}

void Gateway::ServeResource(SoupServerMessage* message, std::string_view typeAndNumber) {
  // `typeAndNumber` is the route after "res/", for example "HTML/" followed by the resource's own
  // name.
  PageResource resource = PageResources::Find(typeAndNumber);
  if (!resource.bytes) return Refuse(message, SOUP_STATUS_NOT_FOUND, "Not found\n");
  SetCommonHeaders(message);
  if (typeAndNumber.substr(0, 5) == "HTML/")
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Content-Security-Policy",
                                 kPagePolicy);
  gsize size = 0;
  const void* data = g_bytes_get_data(resource.bytes, &size);
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  // Compiled-in data lives as long as the program.
  soup_server_message_set_response(message, resource.contentType, SOUP_MEMORY_STATIC,
                                   static_cast<const char*>(data), size);
  // Drops the reference Find handed over; the response still points at the compiled-in bytes.
  g_bytes_unref(resource.bytes);
}

void Gateway::ServeCall(SoupServerMessage* message, const std::string& request) {
  // Without a call handler the page gets an empty 200 answer.
  Answer(message, "text/plain; charset=utf-8", m_handlers.call ? m_handlers.call(request) : std::string());
}

void Gateway::ServeRegister(SoupServerMessage* message) {
  // firstRegistration runs at most once for this Gateway, while every registration still gets a
  // new page number from RegisterPage.
  if (!m_registered && m_handlers.firstRegistration) m_handlers.firstRegistration();
  m_registered = true;
  Answer(message, "text/plain; charset=utf-8", std::to_string(m_channel.RegisterPage()));
}

void Gateway::ServeEvents(SoupServerMessage* message, GHashTable* query) {
  uint64_t page = 0;
  SetCommonHeaders(message);
  // On success PageChannel holds the message and the response stays open as an event stream.
  if (ParseNumber(query, "page", page) && m_channel.AttachStream(page, message)) return;
  // Not this process's page (the host restarted) or a second stream for it.
  Answer(message, "text/event-stream; charset=utf-8", "retry: 500\n\nevent: stale\ndata: \n\n");
}

void Gateway::ServeAck(SoupServerMessage* message, GHashTable* query) {
  uint64_t page = 0;
  uint64_t n = 0;
  // Both numbers are needed, each 1 or more; the acknowledgement goes to PageChannel as given.
  if (!ParseNumber(query, "page", page) || !ParseNumber(query, "n", n))
    return Refuse(message, SOUP_STATUS_BAD_REQUEST, "page and n are needed\n");
  m_channel.Acknowledge(page, n);
  SetCommonHeaders(message);
  // An answer without a body closes the connection; the client is told so.
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection", "close");
  // A 204 carries no body.
  soup_server_message_set_status(message, SOUP_STATUS_NO_CONTENT, nullptr);
}

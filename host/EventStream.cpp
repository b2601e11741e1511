#include "EventStream.h"

#include <sys/socket.h>

#include <cerrno>

#include <string>

EventStream::EventStream(SoupServerMessage* message, std::function<void()> onClosed)
    : m_message(SOUP_SERVER_MESSAGE(g_object_ref(message))), m_onClosed(std::move(onClosed)) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  soup_message_headers_replace(headers, "Content-Type", "text/event-stream; charset=utf-8");
  soup_message_body_set_accumulate(soup_server_message_get_response_body(message), FALSE);
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  m_finishedHandler = g_signal_connect(message, "finished", G_CALLBACK(&EventStream::OnFinished), this);
  // A browser that closes the page closes the connection; nothing else ever
  // arrives on it, so the first readable moment tells us the page is gone.
  if (GSocket* socket = soup_server_message_get_socket(message)) {
    m_socketWatch = g_socket_create_source(socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(m_socketWatch, G_SOURCE_FUNC(&EventStream::OnSocketEvent), this, nullptr);
    g_source_attach(m_socketWatch, nullptr);
  }
  Write("retry: 500\n\n");
}

EventStream::~EventStream() { End(); }

void EventStream::Send(std::string_view event, std::string_view id, std::string_view data) {
  std::string text = "event: " + std::string(event) + "\n";
  if (!id.empty()) text += "id: " + std::string(id) + "\n";
  text += "data: " + std::string(data) + "\n\n";
  Write(std::move(text));
}

void EventStream::End() {
  if (!m_message) return;
  SoupServerMessage* message = m_message;
  Detach();
  soup_message_body_complete(soup_server_message_get_response_body(message));
  soup_server_message_unpause(message);
  g_object_unref(message);
}

void EventStream::Write(std::string text) {
  if (!m_message) return;
  SoupMessageBody* body = soup_server_message_get_response_body(m_message);
  soup_message_body_append(body, SOUP_MEMORY_COPY, text.data(), text.size());
  soup_server_message_unpause(m_message);
}

void EventStream::Detach() {
  if (m_socketWatch) {
    g_source_destroy(m_socketWatch);
    g_source_unref(m_socketWatch);
    m_socketWatch = nullptr;
  }
  if (m_message && m_finishedHandler) g_signal_handler_disconnect(m_message, m_finishedHandler);
  m_finishedHandler = 0;
  m_message = nullptr;
}

// The browser went away: the message is finished, or (`release`) the server
// is told to end it, so that it lets the connection go instead of keeping it
// open for a response nobody reads.
void EventStream::Closed(bool release) {
  if (!m_message) return;
  SoupServerMessage* message = m_message;
  Detach();
  if (release) {
    soup_message_body_complete(soup_server_message_get_response_body(message));
    soup_server_message_unpause(message);
  }
  g_object_unref(message);
  if (m_onClosed) m_onClosed();  // may destroy this object: nothing after it
}

void EventStream::OnFinished(SoupServerMessage*, gpointer self) {
  static_cast<EventStream*>(self)->Closed(false);
}

gboolean EventStream::OnSocketEvent(GSocket* socket, GIOCondition condition, gpointer self) {
  auto* stream = static_cast<EventStream*>(self);
  if (!(condition & (G_IO_HUP | G_IO_ERR))) {
    char byte;
    const ssize_t got = recv(g_socket_get_fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0) {
      // Unexpected bytes: leave them to the server and stop watching.
      g_source_unref(stream->m_socketWatch);
      stream->m_socketWatch = nullptr;
      return G_SOURCE_REMOVE;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  }
  stream->Closed(true);
  return G_SOURCE_REMOVE;
}

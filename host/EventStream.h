// EventStream: one open Server-Sent-Events response of the gateway, the
// callback stream of one page. Owned by PageChannel; main loop thread only.
// Reports once, through onClosed, that the browser went away.
#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <string_view>

class EventStream {
public:
  // Starts the response on `message` (a GET the gateway accepted).
  EventStream(SoupServerMessage* message, std::function<void()> onClosed);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // One event; `data` must be one line. Ignored once the stream is closed.
  void Send(std::string_view event, std::string_view id, std::string_view data);
  // Ends the response; onClosed is not called for an end we asked for.
  void End();
  bool Open() const { return m_message != nullptr; }

private:
  static void OnFinished(SoupServerMessage* message, gpointer self);
  static gboolean OnSocketEvent(GSocket* socket, GIOCondition condition, gpointer self);
  void Write(std::string text);
  void Detach();
  void Closed(bool release);

  SoupServerMessage* m_message = nullptr;  // referenced while open
  gulong m_finishedHandler = 0;
  GSource* m_socketWatch = nullptr;
  std::function<void()> m_onClosed;
};

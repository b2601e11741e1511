// PageChannel: carries the core's page callbacks to the page registered with
// the gateway and waits for its acknowledgements. The core calls the
// callback object (Callback()) on worker threads; each call waits until the
// page has run its function, or is released with an error when the page goes
// away or the host shuts down, or when the page does not acknowledge within
// the acknowledgement deadline (one lost acknowledgement must not hold back
// every later result). The result of a checkout or a handover that found no
// page (the page was reloading) is kept and sent to the next page that opens
// its stream, so the cashier learns whether the sale or the handover went
// through. Owned by CTilloraApp. Invoke and Close are safe on any thread;
// every other method runs on the main loop's thread.
#pragma once

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "EventStream.h"
#include "pexlune.h"

class PageChannel {
public:
  using PostToMain = std::function<bool(std::function<void()>)>;
  static constexpr guint kStreamWaitSeconds = 15;
  // A page function runs in milliseconds, a long list's in well under a
  // second: a callback unacknowledged this long was lost on its way back.
  static constexpr guint kAckWaitMs = 15000;

  // What a worker's invoke returns.
  static constexpr int kRan = 0;      // the page acknowledged it
  static constexpr int kDropped = 1;  // no page, or the page went away
  static constexpr int kLate = 2;     // sent, but not acknowledged in time

  // `post` runs a job on the main loop's thread (false: it never will);
  // `ackWaitMs` is the acknowledgement deadline.
  explicit PageChannel(PostToMain post, guint ackWaitMs = kAckWaitMs);
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // The callback object to register with the core; lives as long as this.
  PexluneCallback* Callback() { return &m_callback.base; }

  // A page registers: the page before it is let go. Returns the new page id.
  uint64_t RegisterPage();
  // The page's stream arrived; false for a page that is not the current one.
  bool AttachStream(uint64_t page, SoupServerMessage* message);
  // The page function for callback `n` has returned.
  void Acknowledge(uint64_t page, uint64_t n);
  // Lets the current page go (its stream ends, its callbacks fail).
  void DetachPage(const char* farewellEvent);
  // From now on every callback fails at once; the waiting ones are released.
  // Any thread.
  void Close();

private:
  struct Delivery;
  struct CallbackObject {
    PexluneCallback base;
    PageChannel* owner;
  };
  static int Invoke(PexluneCallback* self, const char16_t* code, const char16_t* payload);
  static gboolean OnStreamTimeout(gpointer self);
  static gboolean OnAckTimeout(gpointer self);

  int Deliver(const std::shared_ptr<Delivery>& delivery);
  void KeepUndelivered(const Delivery& delivery);
  void Replay();
  void Enqueue(const std::shared_ptr<Delivery>& delivery);
  void Pump();
  void FailQueued();
  void CancelStreamTimer();
  void CancelAckTimer();

  PostToMain m_post;
  const guint m_ackWaitMs;
  CallbackObject m_callback{};

  std::mutex m_waitLock;  // guards m_closed and m_waiting
  bool m_closed = false;
  std::set<std::shared_ptr<Delivery>> m_waiting;  // every delivery a worker waits on

  std::atomic<bool> m_hasPage{false};  // written on the main thread, read by workers
  // Main loop thread only:
  uint64_t m_page = 0;  // 0: no page registered
  uint64_t m_lastPage = 0;
  uint64_t m_nextDelivery = 0;
  std::unique_ptr<EventStream> m_stream;
  std::map<std::string, std::string> m_undelivered;  // code → payload of a lost result
  std::deque<std::shared_ptr<Delivery>> m_queue;
  std::shared_ptr<Delivery> m_inFlight;
  guint m_streamTimer = 0;
  guint m_ackTimer = 0;  // runs while a delivery is in flight
};

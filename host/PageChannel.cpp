#include "PageChannel.h"

#include "JsonText.h"

struct PageChannel::Delivery {
  uint64_t n = 0;
  std::string code;
  std::string payload;

  std::mutex lock;  // guards done and result
  std::condition_variable signal;
  bool done = false;
  int result = kDropped;

  void Finish(int outcome) {
    std::lock_guard<std::mutex> guard(lock);
    if (done) return;
    done = true;
    result = outcome;
    signal.notify_all();
  }
};

namespace {

// The results a cashier must see even when the page was away when they
// came: a checkout's and the two handovers'.
bool WorthKeeping(const std::string& code) {
  return code == "cb-1-1" || code == "cb-1-4" || code == "cb-1-5";
}

std::string Utf8Of(const char16_t* text) {
  if (!text) return std::string();
  gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text), -1, nullptr, nullptr, nullptr);
  std::string out = utf8 ? utf8 : "";
  g_free(utf8);
  return out;
}

}  // namespace

PageChannel::PageChannel(PostToMain post, guint ackWaitMs)
    : m_post(std::move(post)), m_ackWaitMs(ackWaitMs) {
  m_callback.owner = this;
  // The channel outlives the core's use of it, so counting is not needed.
  m_callback.base.add_ref = [](PexluneCallback*) {};
  m_callback.base.release = [](PexluneCallback*) {};
  m_callback.base.invoke = &PageChannel::Invoke;
}

PageChannel::~PageChannel() {
  Close();
  CancelStreamTimer();
  CancelAckTimer();
}

int PageChannel::Invoke(PexluneCallback* self, const char16_t* code, const char16_t* payload) {
  PageChannel& channel = *reinterpret_cast<CallbackObject*>(self)->owner;
  auto delivery = std::make_shared<Delivery>();
  delivery->code = Utf8Of(code);
  delivery->payload = Utf8Of(payload);
  if (!channel.m_hasPage) {
    if (WorthKeeping(delivery->code)) channel.m_post([&channel, delivery] { channel.KeepUndelivered(*delivery); });
    return kDropped;
  }
  return channel.Deliver(delivery);
}

// Worker thread: hands the delivery to the main loop and waits for the page.
int PageChannel::Deliver(const std::shared_ptr<Delivery>& delivery) {
  {
    std::lock_guard<std::mutex> guard(m_waitLock);
    if (m_closed) return 1;
    m_waiting.insert(delivery);
  }
  if (!m_post([this, delivery] { Enqueue(delivery); })) delivery->Finish(kDropped);
  int result;
  {
    std::unique_lock<std::mutex> wait(delivery->lock);
    delivery->signal.wait(wait, [&] { return delivery->done; });
    result = delivery->result;
  }
  std::lock_guard<std::mutex> guard(m_waitLock);
  m_waiting.erase(delivery);
  return result;
}

void PageChannel::Close() {
  std::lock_guard<std::mutex> guard(m_waitLock);
  m_closed = true;
  m_hasPage = false;
  for (const auto& delivery : m_waiting) delivery->Finish(kDropped);
}

void PageChannel::Enqueue(const std::shared_ptr<Delivery>& delivery) {
  if (!m_page) {
    KeepUndelivered(*delivery);
    return delivery->Finish(kDropped);
  }
  delivery->n = ++m_nextDelivery;
  m_queue.push_back(delivery);
  Pump();
}

// One callback at a time: the next is written only after the page
// acknowledged the one before.
void PageChannel::Pump() {
  if (m_inFlight || !m_stream || !m_stream->Open() || m_queue.empty()) return;
  m_inFlight = m_queue.front();
  m_queue.pop_front();
  const std::string data =
      "{\"code\":" + JsonText::Quote(m_inFlight->code) + ",\"payload\":" + JsonText::Quote(m_inFlight->payload) + "}";
  m_stream->Send("callback", std::to_string(m_inFlight->n), data);
  m_ackTimer = g_timeout_add(m_ackWaitMs, &PageChannel::OnAckTimeout, this);
}

uint64_t PageChannel::RegisterPage() {
  DetachPage("replaced");
  m_page = ++m_lastPage;
  m_hasPage = true;
  m_streamTimer = g_timeout_add_seconds(kStreamWaitSeconds, &PageChannel::OnStreamTimeout, this);
  return m_page;
}

bool PageChannel::AttachStream(uint64_t page, SoupServerMessage* message) {
  if (!m_page || page != m_page || m_stream) return false;
  CancelStreamTimer();
  m_stream = std::make_unique<EventStream>(message, [this, page] {
    // Defer: the stream object is still on the call stack here.
    if (page == m_page) m_post([this, page] { if (page == m_page) DetachPage(nullptr); });
  });
  Replay();
  Pump();
  return true;
}

// The latest lost result of each kind; nobody waits for it any more.
void PageChannel::KeepUndelivered(const Delivery& delivery) {
  if (WorthKeeping(delivery.code)) m_undelivered[delivery.code] = delivery.payload;
}

// The kept results go first to a page that has just opened its stream.
void PageChannel::Replay() {
  for (auto kept = m_undelivered.rbegin(); kept != m_undelivered.rend(); ++kept) {
    auto delivery = std::make_shared<Delivery>();
    delivery->n = ++m_nextDelivery;
    delivery->code = kept->first;
    delivery->payload = kept->second;
    m_queue.push_front(delivery);
  }
  m_undelivered.clear();
}

void PageChannel::Acknowledge(uint64_t page, uint64_t n) {
  if (page != m_page || !m_inFlight || m_inFlight->n != n) return;
  CancelAckTimer();
  m_inFlight->Finish(kRan);
  m_inFlight.reset();
  Pump();
}

void PageChannel::DetachPage(const char* farewellEvent) {
  CancelStreamTimer();
  m_page = 0;
  m_hasPage = false;
  if (m_stream) {
    if (farewellEvent) m_stream->Send(farewellEvent, "", "");
    m_stream->End();
    m_stream.reset();
  }
  FailQueued();
}

void PageChannel::FailQueued() {
  CancelAckTimer();
  if (m_inFlight) {
    KeepUndelivered(*m_inFlight);
    m_inFlight->Finish(kDropped);
  }
  m_inFlight.reset();
  for (const auto& delivery : m_queue) {
    KeepUndelivered(*delivery);
    delivery->Finish(kDropped);
  }
  m_queue.clear();
}

void PageChannel::CancelStreamTimer() {
  if (m_streamTimer) g_source_remove(m_streamTimer);
  m_streamTimer = 0;
}

void PageChannel::CancelAckTimer() {
  if (m_ackTimer) g_source_remove(m_ackTimer);
  m_ackTimer = 0;
}

// The page has the callback but its acknowledgement never came: the worker
// goes on (the core records it as late) and the next callback is sent; an
// acknowledgement arriving after this is for no delivery in flight.
gboolean PageChannel::OnAckTimeout(gpointer self) {
  auto& channel = *static_cast<PageChannel*>(self);
  channel.m_ackTimer = 0;
  if (channel.m_inFlight) channel.m_inFlight->Finish(kLate);
  channel.m_inFlight.reset();
  channel.Pump();
  return G_SOURCE_REMOVE;
}

gboolean PageChannel::OnStreamTimeout(gpointer self) {
  auto& channel = *static_cast<PageChannel*>(self);
  channel.m_streamTimer = 0;
  if (!channel.m_stream) channel.DetachPage(nullptr);
  return G_SOURCE_REMOVE;
}

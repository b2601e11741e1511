// PageChannel: a worker's callback waits for the page and is never left
// waiting when there is no page, when the page goes, or when the host stops.
// (Delivery through a real stream is covered by the gateway tests.)
#include "PageChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "MainLoopQueue.h"

namespace {

class PageChannelTest : public ::testing::Test {
protected:
  MainLoopQueue queue;
  PageChannel channel{[this](std::function<void()> job) { return queue.Post(std::move(job)); }};

  // A worker's callback, run on a thread of its own.
  std::future<int> Notify() {
    PexluneCallback* callback = channel.Callback();
    return std::async(std::launch::async,
                      [callback] { return callback->invoke(callback, u"cb-1-1", u"<FUNCTION/>"); });
  }

  // Runs the main loop until the worker's call returned; its result.
  int Await(std::future<int>& result) {
    const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           g_get_monotonic_time() < deadline)
      g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::ready) << "the worker hangs";
    return result.get();
  }

  // Runs the main loop for a while; the worker must still be waiting.
  void ExpectStillWaiting(std::future<int>& result) {
    const gint64 until = g_get_monotonic_time() + 300 * 1000;
    while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  }
};

TEST_F(PageChannelTest, WithoutAPageACallbackFailsAtOnce) {
  auto result = Notify();
  EXPECT_NE(result.get(), 0);  // no main loop turn needed
}

TEST_F(PageChannelTest, AWaitingCallbackIsReleasedWhenThePageGoes) {
  channel.RegisterPage();
  auto result = Notify();
  ExpectStillWaiting(result);  // the page has not opened its stream yet
  channel.DetachPage(nullptr);
  EXPECT_NE(Await(result), 0);
}

TEST_F(PageChannelTest, AWaitingCallbackIsReleasedWhenANewPageRegisters) {
  channel.RegisterPage();
  auto result = Notify();
  ExpectStillWaiting(result);
  channel.RegisterPage();
  EXPECT_NE(Await(result), 0);
}

TEST_F(PageChannelTest, ClosingFromAnotherThreadReleasesEveryWaitingWorker) {
  channel.RegisterPage();
  auto first = Notify();
  auto second = Notify();
  ExpectStillWaiting(first);
  // The main loop is busy elsewhere (it is stopping the core): only Close runs.
  std::thread closer([this] { channel.Close(); });
  closer.join();
  EXPECT_NE(first.get(), 0);
  EXPECT_NE(second.get(), 0);
  auto later = Notify();
  EXPECT_NE(later.get(), 0);
}

TEST_F(PageChannelTest, ACallbackWhoseJobCannotBeQueuedFails) {
  channel.RegisterPage();
  queue.Close();
  auto result = Notify();
  EXPECT_NE(result.get(), 0);
}


}  // namespace

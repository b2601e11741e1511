// MainLoopQueue: jobs from workers run on the main loop, and a closed queue
// says so at once instead of keeping a worker waiting.
#include "MainLoopQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Runs the default main context until `done` or a generous bound.
template <typename Predicate>
bool Spin(Predicate done) {
  const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
}

TEST(MainLoopQueue, RunsJobsFromWorkersOnTheLoopThreadInOrder) {
  MainLoopQueue queue;
  const std::thread::id loopThread = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<int> ranElsewhere{0};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(queue.Post([&, i] {
        if (std::this_thread::get_id() != loopThread) ++ranElsewhere;
        order.push_back(i);
      }));
  });
  worker.join();
  ASSERT_TRUE(Spin([&] { return order.size() == 100; }));
  EXPECT_EQ(ranElsewhere, 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(MainLoopQueue, AClosedQueueRefusesJobsAndHandsBackTheWaitingOnes) {
  MainLoopQueue queue;
  int ran = 0;
  ASSERT_TRUE(queue.Post([&] { ++ran; }));
  ASSERT_TRUE(queue.Post([&] { ++ran; }));
  auto left = queue.Close();
  EXPECT_EQ(left.size(), 2u);
  EXPECT_FALSE(queue.Post([&] { ++ran; }));
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(ran, 0) << "a job ran after the queue closed";
  for (auto& job : left) job();
  EXPECT_EQ(ran, 2);
}

}  // namespace

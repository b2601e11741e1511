// MainLoopQueue: runs jobs handed over from any thread on the main loop's
// thread, in order. Once closed it refuses new jobs, so a worker learns at
// once that nothing will run them. Owned by CTilloraApp; Post and Close are
// safe on any thread.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

class MainLoopQueue {
public:
  using Job = std::function<void()>;

  MainLoopQueue() = default;
  ~MainLoopQueue();
  MainLoopQueue(const MainLoopQueue&) = delete;
  MainLoopQueue& operator=(const MainLoopQueue&) = delete;

  // False when the queue is closed: the job will never run.
  bool Post(Job job);
  // Refuses later jobs and returns those still waiting, for the caller to run
  // or drop on the main loop's thread.
  std::deque<Job> Close();

private:
  static gboolean RunQueued(gpointer self);

  std::mutex m_lock;  // guards everything below
  std::deque<Job> m_jobs;
  bool m_closed = false;
  guint m_idle = 0;  // the idle source that will run m_jobs, 0 when none
};

#include "MainLoopQueue.h"

#include <utility>

MainLoopQueue::~MainLoopQueue() { Close(); }

bool MainLoopQueue::Post(Job job) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_closed) return false;
  m_jobs.push_back(std::move(job));
  if (!m_idle) m_idle = g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoopQueue::RunQueued, this, nullptr);
  return true;
}

std::deque<MainLoopQueue::Job> MainLoopQueue::Close() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_closed = true;
  if (m_idle) g_source_remove(m_idle);
  m_idle = 0;
  return std::exchange(m_jobs, {});
}

// One job per turn of the loop, so page requests and input keep their turn
// between print jobs and callbacks.
gboolean MainLoopQueue::RunQueued(gpointer self) {
  auto& queue = *static_cast<MainLoopQueue*>(self);
  Job job;
  {
    std::lock_guard<std::mutex> guard(queue.m_lock);
    if (queue.m_jobs.empty()) {
      queue.m_idle = 0;
      return G_SOURCE_REMOVE;
    }
    job = std::move(queue.m_jobs.front());
    queue.m_jobs.pop_front();
  }
  job();
  return G_SOURCE_CONTINUE;
}

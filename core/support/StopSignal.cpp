/*
 * Pairs owner-kept atomic stop flags with one condition variable: Raise sets flags under the mutex
 * and notifies, WaitOrStop sleeps until its flag rises or time runs out.
 */
#include "support/StopSignal.h"

void StopSignal::Raise(std::initializer_list<std::atomic<bool>*> flags) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::atomic<bool>* flag : flags) *flag = true;
  }
  m_raised.notify_all();
}

bool StopSignal::WaitOrStop(const std::atomic<bool>& flag, std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_raised.wait_for(lock, duration, [&] { return flag.load(); });
  return flag.load();
}

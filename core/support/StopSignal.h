// Wakes sleeping workers the moment their stop flag rises. The flags are
// atomics the owner keeps; the signal only makes a raise and a wait meet, so
// a worker never sleeps through its stop (it wakes at once, not at the end of
// its pause). Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>

class StopSignal {
public:
  // Raises every flag and wakes every waiter.
  void Raise(std::initializer_list<std::atomic<bool>*> flags);
  // Sleeps up to `duration`, waking early when `flag` is raised through
  // Raise; returns the flag.
  bool WaitOrStop(const std::atomic<bool>& flag, std::chrono::milliseconds duration);

private:
  // Guards no data (the flags are atomic): held while a flag is raised and
  // while a waiter tests it, so a raise cannot fall between test and sleep.
  std::mutex m_mutex;
  std::condition_variable m_raised;
};

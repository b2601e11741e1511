#include "operations/CheckoutSpacing.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "support/Helpers.h"

namespace {

std::int64_t SteadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CheckoutSpacing& CheckoutSpacing::Instance() {
  static CheckoutSpacing instance;
  return instance;
}

CheckoutSpacing::CheckoutSpacing() : m_clock(SteadySeconds) {}

// The clock counts whole seconds, so a refusal at a difference of d seconds
// may come up to a second later than d: kSpacingSeconds - d seconds on, the
// difference has reached kSpacingSeconds however the fractions fell.
CheckoutSpacing::Decision CheckoutSpacing::TryStart() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::int64_t now = m_clock();
  if (m_lastStart && now - *m_lastStart < kSpacingSeconds) {
    const std::int64_t left = kSpacingSeconds - (now - *m_lastStart);
    return {false, std::clamp<std::int64_t>(left, 1, kSpacingSeconds)};
  }
  m_lastStart = now;
  return {true, 0};
}

std::u16string CheckoutSpacing::RefusalText(std::int64_t secondsLeft) {
  return u"两次结账间隔不能少于" + Helpers::IntText(static_cast<int>(kSpacingSeconds)) +
         u"秒，请" + Helpers::IntText(static_cast<int>(secondsLeft)) + u"秒后再试";
}

void CheckoutSpacing::SetClock(Clock clock) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_clock = clock ? std::move(clock) : Clock(SteadySeconds);
  m_lastStart.reset();
}

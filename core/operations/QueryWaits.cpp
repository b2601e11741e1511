#include "operations/QueryWaits.h"

#include <atomic>

#include "operations/WorkerParts.h"
#include "support/StopSignal.h"

namespace QueryWaits {

namespace {
std::atomic<double> g_scale{1.0};
}  // namespace

void SetScale(double scale) { g_scale.store(scale < 0 ? 0 : scale); }

// The service's stop flag stands for "the service is going down", so a
// worker never holds up the shut-down's join.
void Pause(const WorkerParts& parts, std::chrono::milliseconds duration) {
  const auto scaled = std::chrono::milliseconds(
      static_cast<long long>(static_cast<double>(duration.count()) * g_scale.load()));
  if (scaled.count() <= 0) return;
  parts.stopSignal->WaitOrStop(*parts.serviceStop, scaled);
}

}  // namespace QueryWaits

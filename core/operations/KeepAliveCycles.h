// How long the keep-alive worker sleeps between cycles online and between
// reachability probes offline; tests shorten them before starting it.
#pragma once

#include <chrono>

struct KeepAliveCycles {
  std::chrono::milliseconds cycle{10000};
  std::chrono::milliseconds probe{60000};
};

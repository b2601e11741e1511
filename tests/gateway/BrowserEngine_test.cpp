// BrowserEngine: the engine check of a host that has not loaded the engine.
#include "gateway/BrowserEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Loading the engine starts threads of its own; unloading it again left them
// running in unmapped code and the process crashed within a second.
TEST(BrowserEngine, LookingAtTheEngineLeavesItsThreadsRunnable) {
  const std::string version = InstalledWebKitVersion();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(BrowserEngineCheck(version), 0) << version;
}

}  // namespace

// WithPrivateCups<Fixture>: a test suite whose tests print through the private
// scheduler. The scheduler starts once for the suite; without root every test
// is skipped, and a scheduler that did not start fails each test with why.
#pragma once

#include <gtest/gtest.h>

#include "common/PrivateCups.h"

template <class Fixture>
class WithPrivateCups : public Fixture {
protected:
  static void SetUpTestSuite() { s_cups.Start(); }
  static void TearDownTestSuite() { s_cups.Stop(); }

  void SetUp() override {
    if (!PrivateCups::CanRun()) GTEST_SKIP() << PrivateCups::kNeedsRoot;
    ASSERT_TRUE(s_cups) << s_cups.Problem();
    Fixture::SetUp();
  }

  inline static PrivateCups s_cups;  // shared by the suites built on the same Fixture
};

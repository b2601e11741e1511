// A checkout the disk cannot take is refused with "磁盘空间不足", and once
// writing is possible again the next checkout is stored without a restart.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "checkout/CheckoutFixture.h"

namespace {

class CheckoutDiskFull : public CheckoutTest {
 protected:
  // With the file size limit at 0 every write of this process fails (EFBIG),
  // as every write fails on a full disk.
  void LimitFileSize() {
    std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &m_saved), 0);
    rlimit none = m_saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    m_limited = true;
  }
  void FreeSpace() {
    if (m_limited) setrlimit(RLIMIT_FSIZE, &m_saved);
    m_limited = false;
  }
  void TearDown() override {
    FreeSpace();
    CheckoutTest::TearDown();
  }

 private:
  rlimit m_saved{};
  bool m_limited = false;
};

}  // namespace

TEST_F(CheckoutDiskFull, RefusalNamesTheFullDiskAndTheNextCheckoutAfterFreeingIsStored) {
  const std::string basket = CheckoutParam({{Ware::kCola, 1, "3.50", ""}});
  LimitFileSize();
  const std::u16string refused = Checkout(basket);
  FreeSpace();
  EXPECT_EQ(OpRet(refused), 0);
  EXPECT_EQ(ValueAt(refused, "/FUNCTION/ReturnValue/ErrString"), "磁盘空间不足");
  EXPECT_EQ(StoredCount(), 0);

  const std::u16string stored = Checkout(basket);
  EXPECT_EQ(OpRet(stored), 1);
  EXPECT_EQ(ValueAt(stored, "/FUNCTION/ReturnValue/ErrString"), "");
  EXPECT_EQ(StoredCount(), 1);
}

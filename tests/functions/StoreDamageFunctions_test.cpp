// A store found damaged when the café's store is opened (2/3, 2/9): the
// reply's ErrString and the event log name the file, the damaged file is
// kept aside unchanged, and the counter goes on with a fresh store that
// knows its café. A store the full disk keeps from opening says so too.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "functions/FunctionsFixture.h"
#include "support/CXmlDoc.h"
#include "support/TextCodec.h"

namespace {

class StoreDamageFunctions : public FunctionsTest {
 protected:
  bool OpenStoreAtStart() const override { return false; }
  // Files kept aside are not among the ones the fixture deletes.
  void TearDown() override {
    FunctionsTest::TearDown();
    for (const auto& entry : std::filesystem::directory_iterator(TestWorkDir())) {
      if (entry.path().filename().string().find(".damaged-") != std::string::npos) {
        std::filesystem::remove(entry.path());
      }
    }
  }

  void RememberUser() {
    std::u16string text;
    ASSERT_TRUE(Settings().LoadGlobalConfig(text));
    CXmlDoc doc(text);
    ASSERT_TRUE(doc.Find(u"/Config/User"));
    doc.SetAttr(u"id", u"cashier01");
    text = doc.GetText();
    ASSERT_TRUE(Settings().SaveGlobalConfig(text));
  }
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void BreakHeader(const std::string& path) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    const std::string garbage(100, '\x5A');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  static std::string AsideFile(const std::string& path) {
    for (const auto& entry : std::filesystem::directory_iterator(TestWorkDir())) {
      const std::string name = entry.path().string();
      if (name.rfind(path + ".damaged-", 0) == 0 && name.find("-wal") == std::string::npos &&
          name.find("-shm") == std::string::npos) {
        return name;
      }
    }
    return {};
  }
  // Today's event log, once it holds `expected` (the writer runs on its own).
  static bool EventLogHolds(const std::u16string& expected) {
    std::tm local{};
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &local);
    char name[16];
    std::strftime(name, sizeof name, "%Y%m%d.log", &local);
    const std::string wanted = TextCodec::Utf16ToAnsi(expected);
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (Bytes(TestWorkDir() + "LOG/" + name).find(wanted) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

}  // namespace

TEST_F(StoreDamageFunctions, LoadingADamagedStoreSaysSoKeepsItAsideAndGoesOnWithAFreshOne) {
  RememberUser();
  ASSERT_EQ(OpRet(Call(2, 3, kSaveNetbar)), 1);
  ASSERT_TRUE(Store().InserWareSale({MakeSale("1(1/1)", Now())}));
  Restart();
  const std::string path = U8(StorePath());
  BreakHeader(path);
  const std::string damaged = Bytes(path);

  const std::u16string reply = Call(2, 9, R"(<LoadNetbarLogin userid="cashier01"/>)");
  EXPECT_EQ(OpRet(reply), 1);
  const std::string error = ValueAt(reply, "/FUNCTION/ReturnValue/ErrString");
  EXPECT_NE(error.find("本地数据库文件已损坏: " + path), std::string::npos) << error;
  const std::string aside = AsideFile(path);
  ASSERT_FALSE(aside.empty());
  EXPECT_NE(error.find(aside), std::string::npos) << error;
  EXPECT_TRUE(Bytes(aside) == damaged) << "the damaged file must stay as it was";
  EXPECT_TRUE(EventLogHolds(U16(error)));

  // The fresh store knows its café and has open sections to sell into.
  EXPECT_EQ(AttrsAt(reply, "/FUNCTION/ReturnValue/LoadNetbarLogin", {"id", "barid", "cashier"}),
            "1001|7|张三");
  EXPECT_GT(Store().GetCurWareWorkSectionID(), 0);
  EXPECT_TRUE(Store().InserWareSale({MakeSale("1(1/1)", Now())}));
  EXPECT_TRUE(Bytes(aside) == damaged) << "a sale must never reach the damaged file";
}

TEST_F(StoreDamageFunctions, SavingTheCafeOverADamagedStoreSaysSo) {
  const std::string path = U8(StorePath());
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(8192, '\x33');
  }
  const std::u16string reply = Call(2, 3, kSaveNetbar);
  EXPECT_EQ(OpRet(reply), 1);
  EXPECT_NE(ValueAt(reply, "/FUNCTION/ReturnValue/ErrString").find("本地数据库文件已损坏: " + path),
            std::string::npos);
  EXPECT_TRUE(Bytes(AsideFile(path)) == std::string(8192, '\x33'));
  EXPECT_TRUE(Store().IsOpen());
}

TEST_F(StoreDamageFunctions, OpeningOnAFullDiskSaysSoOnStandardErrorAndInTheReply) {
  // With the file size limit at 0 every write fails, as on a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = 0;
  // Standard error goes to a pipe: a file could not take it either.
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const int savedStderr = dup(2);
  dup2(channel[1], 2);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  const std::u16string reply = Call(2, 3, kSaveNetbar);
  setrlimit(RLIMIT_FSIZE, &saved);
  dup2(savedStderr, 2);
  close(savedStderr);
  close(channel[1]);
  std::string stderrText;
  char buffer[4096];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) stderrText.append(buffer, n);
  close(channel[0]);

  EXPECT_EQ(OpRet(reply), 0);
  const std::string expected = "无法打开本地数据库 " + U8(StorePath()) + ": 磁盘空间不足";
  EXPECT_EQ(ValueAt(reply, "/FUNCTION/ReturnValue/ErrString"), expected);
  EXPECT_NE(stderrText.find(expected), std::string::npos) << stderrText;
  EXPECT_FALSE(Store().IsOpen());

  EXPECT_EQ(OpRet(Call(2, 3, kSaveNetbar)), 1) << "space is back";
  EXPECT_TRUE(Store().IsOpen());
}

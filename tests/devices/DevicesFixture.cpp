/*
 * Backs the device tests: a global environment checks, before any test, that the process-wide work
 * directory holds the shipped templates and removes it after the last test. DevicesWorkDir builds
 * that directory once, on first use. Call, OpRet, SettingsWith and SaveSetting round-trip settings
 * through the 2/1 read and the 2/0 write. Each DevicesTest starts a fresh service wired to the
 * recording page and the host window, and tears it down in reverse order.
 */
#include "DevicesFixture.h"

#include <cstdlib>
#include <filesystem>

#include "common/Envelope.h"
#include "common/WorkDirFixture.h"
#include "envelope/CMainWndMgr.h"
#include "service/CServiceManager.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"

namespace fs = std::filesystem;

namespace {

class WorkDirEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    ASSERT_FALSE(DevicesWorkDir().empty());
    ASSERT_TRUE(fs::exists(DevicesWorkDir() + "templates/Xiaopiao58.grid"));
  }
  void TearDown() override { WorkDirFixture::Remove(DevicesWorkDir()); }
};

// Registered during static initialisation so gtest runs it around all tests; the pointer is kept
// only to force that call.
[[maybe_unused]] ::testing::Environment* const g_workDir =
    ::testing::AddGlobalTestEnvironment(new WorkDirEnvironment);

}  // namespace

const std::string& DevicesWorkDir() {
  static const std::string dir = WorkDirFixture::Make(
      "devices", WorkDirFixture::kClientConfig | WorkDirFixture::kTemplates |
                     WorkDirFixture::kNoScheduler);
  return dir;
}

std::u16string TemplatePath(std::string_view file) {
  return U16(DevicesWorkDir() + "templates/" + std::string(file));
}

std::u16string Call(int mainId, int subId, std::string_view param) {
  return CallEnvelope(mainId, subId, param, "t");
}

int OpRet(std::u16string_view reply) {
  CXmlDoc doc(reply);
  if (!doc.Find(u"/FUNCTION/ReturnValue/OPRet")) return -1;
  return Helpers::ParseInt(doc.GetValue());
}

std::string SettingsWith(std::string_view element, std::string_view attr, std::string_view value) {
  // Sub-ID 1 reads the settings; their inner markup is rewrapped in a Config root so the
  // /Config/<element> path resolves, and an empty result signals that either lookup failed.
  CXmlDoc reply(Call(2, 1));
  if (!reply.Find(u"/FUNCTION/ReturnValue/Config")) return {};
  CXmlDoc settings(u"<Config>" + reply.GetInner() + u"</Config>");
  if (!settings.Find(u"/Config/" + U16(element))) return {};
  settings.SetAttr(U16(attr), U16(value));
  return U8(settings.GetText());
}

bool SaveSetting(std::string_view element, std::string_view attr, std::string_view value) {
  const std::string text = SettingsWith(element, attr, value);
  return !text.empty() && OpRet(Call(2, 0, text)) == 1;
}

void DevicesTest::SetUp() {
  ASSERT_FALSE(DevicesWorkDir().empty());
  std::error_code ignored;
  // Errors are swallowed so a missing file is fine; each test starts without saved globals or a
  // filled copy left by an earlier print.
  fs::remove(DevicesWorkDir() + "Global.dat", ignored);
  fs::remove(DevicesWorkDir() + CDevMgr::kFilledCopyName, ignored);
  ASSERT_TRUE(CServiceManager::GetInstance().Init());
  CServiceManager::GetInstance().SetPageCallback(page.get());
  CMainWndMgr::GetInstance().SetHostWindow(host.host());
}

void DevicesTest::TearDown() {
  CServiceManager::GetInstance().Stop();
  CServiceManager::DestroyInstance();
  CMainWndMgr::GetInstance().SetHostWindow(nullptr);
}

CDevMgr& DevicesTest::Devices() { return *CServiceManager::GetInstance().GetDevMgr(); }

/*
 * Sets up the server-link test program and its per-test fixture. A global environment starts the
 * demo server once before the first test, then stops it and removes the work directory after the
 * last. LinkWorkDir and TheServer build their objects on first use. Each SetUp brings the server
 * back on its port, resets its sessions, writes the client config and clears the previous test's
 * run files before it initialises the service with the recording page and 50 ms keep-alive cycles.
 * The helpers send envelopes, wait on recorded callbacks by code and read reply envelopes.
 */
#include "server-link/LinkFixture.h"

#include <filesystem>
#include <thread>

#include "common/Envelope.h"
#include "common/WorkDirFixture.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"

namespace fs = std::filesystem;

namespace {

// Settings, stores and logs of the previous test.
void RemoveRunFiles() {
  // Errors are ignored, so a missing directory or file does not stop SetUp; only ".dat" files and
  // the LOG tree are removed.
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(LinkWorkDir(), ignored)) {
    if (entry.path().extension() == ".dat") fs::remove(entry.path(), ignored);
  }
  fs::remove_all(fs::path(LinkWorkDir()) / "LOG", ignored);
}

// Registered at static initialisation; gtest runs SetUp before the first test and TearDown after
// the last.
class ServerEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // Calling LinkWorkDir first makes the directory exist before the server, whose output file
    // lives in it.
    ASSERT_FALSE(LinkWorkDir().empty());
    ASSERT_TRUE(TheServer().Start()) << "the demo server did not start";
  }
  void TearDown() override {
    TheServer().Stop();
    WorkDirFixture::Remove(LinkWorkDir());
  }
};

// gtest takes ownership of the environment it is given.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

}  // namespace

const std::string& LinkWorkDir() {
  // A function-local static, so the directory is made once per process.
  static const std::string dir = WorkDirFixture::Make("link", WorkDirFixture::kEmpty);
  return dir;
}

DemoServer& TheServer() {
  // LinkWorkDir ends with "/", so the output file lands inside the work directory.
  static DemoServer server(LinkWorkDir() + "demo-server.out");
  return server;
}

// ---- The fixture ----------------------------------------------------------------

void ServerLinkTest::SetUp() {
  ASSERT_FALSE(LinkWorkDir().empty());
  // A test that stopped the server leaves it for the next one on its port.
  ASSERT_TRUE(TheServer().Start(TheServer().Port()));
  // Resetting sessions keeps a login from an earlier test from carrying over.
  ASSERT_NE(TheServer().Post("/admin/reset", R"({"sessions": true})"), "<failed>");
  ASSERT_TRUE(TheServer().WriteClientConfig(LinkWorkDir()));
  // Run files are removed before Init, so the service starts without the earlier test's settings,
  // stores and logs.
  RemoveRunFiles();
  ASSERT_TRUE(Service().Init());
  Service().SetPageCallback(page.get());
  // Short cycles keep the passes quick; a test that needs long waits sets its own.
  Service().SetKeepAliveCycles({std::chrono::milliseconds(50), std::chrono::milliseconds(50)});
}

// The next SetUp's Init builds a fresh service.
void ServerLinkTest::TearDown() { CServiceManager::DestroyInstance(); }

std::u16string ServerLinkTest::Call(int mainId, int subId, std::string_view param,
                                    std::string_view retId) {
  return CallEnvelope(mainId, subId, param, retId);
}

std::u16string ServerLinkTest::AwaitCode(std::u16string_view code, size_t skip) {
  std::u16string payload = u"<timeout>";
  WaitFor([&] {
    size_t seen = 0;
    for (const RecordedCall& call : page.Calls()) {
      // `seen` counts the matches, and the post-increment compares before counting, so skip 0
      // takes the first match and skip 1 the second. If WaitFor gives up, its result is ignored
      // and the payload stays "<timeout>".
      if (call.code == code && seen++ == skip) {
        payload = call.payload;
        return true;
      }
    }
    return false;
  });
  return payload;
}

std::vector<std::u16string> ServerLinkTest::Codes() {
  std::vector<std::u16string> codes;
  for (const RecordedCall& call : page.Calls()) codes.push_back(call.code);
  return codes;
}

std::u16string ServerLinkTest::LoginUser(std::string_view account, std::string_view password,
                                         bool local) {
  size_t before = 0;
  // Counting earlier "cb-1-2" calls first makes AwaitCode return this login's result: with two
  // before it, skip 2 picks the third.
  for (const RecordedCall& call : page.Calls()) before += call.code == u"cb-1-2";
  const std::u16string reply =
      Call(2, 4,
           "<LoginUser id=\"" + std::string(account) + "\" pw=\"" + std::string(password) +
               "\" local=\"" + (local ? "1" : "0") + "\"/>",
           "login");
  // OPRet 1 only means the request was taken; the login's result arrives later in "cb-1-2".
  EXPECT_EQ(OpRet(reply), 1);
  return AwaitCode(u"cb-1-2", before);
}

std::u16string ServerLinkTest::LoginNetbar(std::string_view number, std::string_view password) {
  size_t before = 0;
  for (const RecordedCall& call : page.Calls()) before += call.code == u"cb-1-3";
  const std::u16string reply = Call(
      2, 6,
      "<LoginNetbar id=\"" + std::string(number) + "\" pw=\"" + std::string(password) + "\"/>",
      "netbar");
  EXPECT_EQ(OpRet(reply), 1);
  return AwaitCode(u"cb-1-3", before);
}

void ServerLinkTest::BindCafe() {
  ASSERT_EQ(Attr(LoginUser(kCashier, kCashierPassword, false), "LoginUser", "ret"), "1");
  // The page saves the user it logged in with (2/0) before it binds the bar.
  std::u16string text;
  ASSERT_TRUE(Settings().LoadGlobalConfig(text));
  CXmlDoc doc(text);
  ASSERT_TRUE(doc.Find(u"/Config/User"));
  doc.SetAttr(u"id", U16(kCashier));
  text = doc.GetText();
  ASSERT_TRUE(Settings().SaveGlobalConfig(text));
  ASSERT_EQ(Attr(LoginNetbar(kCafeNumber, kCafePassword), "LoginNetbar", "ret"), "1");
  ASSERT_EQ(OpRet(Call(2, 3,
                       R"(<SaveNetbarLogin id="10001" pw="666666" netbarname="星河网咖（演示店）" )"
                       R"(barname="一楼吧台" barid="101" cashier="张晓梅" currentworksection="早班"/>)")),
            1);
  ASSERT_TRUE(Store().IsOpen());
}

std::string Attr(std::u16string_view reply, std::string_view element, std::string_view attr) {
  CXmlDoc doc(reply);
  // Gives "<missing>" when the return value is absent, cannot be entered, or holds no such
  // element.
  if (!doc.Find(u"/FUNCTION/ReturnValue") || !doc.Enter() || !doc.Find(U16(element)))
    return "<missing>";
  return U8(doc.GetAttr(U16(attr)));
}

int OpRet(std::u16string_view reply) {
  CXmlDoc doc(reply);
  // Gives -1 when the reply has no OPRet.
  if (!doc.Find(u"/FUNCTION/ReturnValue/OPRet")) return -1;
  return Helpers::ParseInt(doc.GetValue());
}

// The user login (2/4, "cb-1-2") and the café login (2/6, "cb-1-3") against
// the demo server: online as cashier and manager, wrong password, server
// down, offline from remembered credentials, the fixed work section, a bar
// the café no longer has, and the keep-alive's re-login with the kept
// credentials.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "operations/SessionLogin.h"
#include "server-link/LinkFixture.h"
#include "support/CXmlDoc.h"

namespace {

// Tests drive the service through the fixture's LoginUser and LoginNetbar calls and read their
// callback payloads; the helpers below cut out the one element a test compares whole, or read one
// stored café record.
class Login : public ServerLinkTest {
protected:
  // The body element of a callback payload, from its start tag to its end.
  static std::string Body(std::u16string_view payload, std::string_view element) {
    // Searches the UTF-16 payload for the first start tag beginning with the element's name and
    // returns that slice as UTF-8, or "<missing>" when there is none.
    const std::u16string all(payload);
    const size_t begin = all.find(u"<" + U16(element));
    if (begin == std::u16string::npos) return "<missing>";
    const std::u16string closing = u"</" + U16(element) + u">";
    const size_t close = all.find(closing, begin);
    // An element with a closing tag ends after that tag; otherwise the first "/>" after the start
    // ends it, so `<LoginUser ret="0" local="0"/>` inside a larger payload comes back exactly as
    // those characters.
    const size_t end =
        close == std::u16string::npos ? all.find(u"/>", begin) + 2 : close + closing.size();
    return U8(all.substr(begin, end - begin));
  }

  // Reads the café record kept for the user from the settings; when none is found the expectation
  // fails, but a default record is still returned so the test goes on.
  ActiveNetbarInfo RecordOf(std::string_view user) {
    ActiveNetbarInfo record;
    EXPECT_TRUE(Settings().GetNetbarInfoByUser(U16(user), record));
    return record;
  }
};

// Before any login the session is empty and not local, every catalogue version is -1 and a full
// download is asked for; all change flags start set except the sixth.
TEST_F(Login, ANewServiceHasNoSessionAndKnowsNoVersion) {
  EXPECT_TRUE(Service().Session().Read().sessionId.empty());
  EXPECT_FALSE(Service().Session().Read().localMode);
  const CatalogueSyncState& state = Service().m_catalogueSync;
  for (std::int32_t version : state.versions) EXPECT_EQ(version, -1);
  EXPECT_TRUE(state.fullDownload);
  EXPECT_EQ(state.changed, (std::array<bool, 7>{true, true, true, true, true, false, true}));
  EXPECT_TRUE(state.modesChanged);
  EXPECT_TRUE(state.tasteChanged);
}

// Without BindCafe the café fields of the answer stay empty and bindbar is 0, yet the login
// succeeds and opens a session.
TEST_F(Login, CashierOnlineTakesTheMachinesCafeRecordAndGetsASession) {
  const std::u16string payload = LoginUser(kCashier, kCashierPassword, false);
  EXPECT_EQ(OpRet(payload), 1);
  EXPECT_EQ(Body(payload, "LoginUser"),
            R"(<LoginUser ret="1" netbarid="" netbarpw="" bindbar="0" barid="" barname="" )"
            R"(local="0"/>)");
  EXPECT_FALSE(Service().Session().Read().sessionId.empty());
  EXPECT_FALSE(Service().Session().Read().localMode);
  // Remembered for an offline login later.
  std::u16string remembered;
  EXPECT_TRUE(Settings().GetLocalUserInfo(U16(kCashier), remembered));
  EXPECT_EQ(U8(remembered), kCashierPassword);
}

// BindCafe sets up the café record before this login, so the same answer now carries the café
// number, its password, bar 101 and bindbar 1, and the session names the cashier as the café's
// active user.
TEST_F(Login, SecondCashierLoginFindsTheBoundBar) {
  BindCafe();
  const std::u16string payload = LoginUser(kCashier, kCashierPassword, false);
  EXPECT_EQ(Body(payload, "LoginUser"),
            R"(<LoginUser ret="1" netbarid="10001" netbarpw="666666" bindbar="1" barid="101" )"
            R"(barname="一楼吧台" local="0"/>)");
  EXPECT_EQ(U8(Service().Session().Read().activeNetbarUser), kCashier);
}

// No café entry exists for the manager, so the answer still succeeds, with an empty café number
// and bindbar 0.
TEST_F(Login, ManagerOnlineTakesItsOwnCafeEntryEvenWhenThereIsNone) {
  const std::u16string payload = LoginUser(kManager, kManagerPassword, false);
  EXPECT_EQ(OpRet(payload), 1);
  EXPECT_EQ(Attr(payload, "LoginUser", "ret"), "1");
  EXPECT_EQ(Attr(payload, "LoginUser", "netbarid"), "");
  EXPECT_EQ(Attr(payload, "LoginUser", "bindbar"), "0");
}

// A refused password gives ret 0 both in the operation result and in the element, and no session
// id is stored.
TEST_F(Login, WrongPasswordIsReportedAsSuch) {
  const std::u16string payload = LoginUser(kCashier, "000000", false);
  EXPECT_EQ(OpRet(payload), 0);
  EXPECT_EQ(Body(payload, "LoginUser"), R"(<LoginUser ret="0" message="wrong password" local="0"/>)");
  EXPECT_TRUE(Service().Session().Read().sessionId.empty());
}

// With the server stopped the user login fails with "login timeout", and local stays 0 because
// this is the online path.
TEST_F(Login, ServerDownIsALoginTimeout) {
  TheServer().Stop();
  const std::u16string payload = LoginUser(kCashier, kCashierPassword, false);
  EXPECT_EQ(OpRet(payload), 0);
  EXPECT_EQ(Attr(payload, "LoginUser", "message"), "login timeout");
  EXPECT_EQ(Attr(payload, "LoginUser", "local"), "0");
}

// The last argument of LoginUser chooses the offline path; with the server stopped it still
// succeeds, marks the session local and sets the current account to the cashier.
TEST_F(Login, OfflineFromRememberedCredentialsWhileTheServerIsDown) {
  BindCafe();
  TheServer().Stop();
  const std::u16string payload = LoginUser(kCashier, kCashierPassword, true);
  EXPECT_EQ(OpRet(payload), 1);
  EXPECT_EQ(Body(payload, "LoginUser"),
            R"(<LoginUser ret="1" netbarid="10001" netbarpw="666666" bindbar="1" barid="101" )"
            R"(barname="一楼吧台" local="1"/>)");
  EXPECT_TRUE(Service().Session().Read().localMode);
  EXPECT_EQ(U8(Service().Session().Read().currentAccount), kCashier);
  // The store's identity shows the offline cashier from the café record.
  ActiveNetbarInfo record = RecordOf(kCashier);
  // Changing the cashier in the stored café record and then querying the store shows that the
  // store's identity is taken from that record.
  record.cashier = u"夜班收银";
  ASSERT_TRUE(Settings().SetActiveNetbar(record));
  NetbarInfo identity;
  ASSERT_TRUE(Store().QueryNetbarInfo(identity));
  EXPECT_EQ(U8(identity.cashier), "夜班收银");
}

TEST_F(Login, OfflineFailsWithoutRememberedCredentialsOrWithAnotherPassword) {
  BindCafe();
  struct Case {
    std::string_view account;
    std::string_view password;
  };
  // One account was never remembered and the other was remembered with a different password; both
  // get the same offline answer, with local="1".
  for (const Case& c : {Case{"nobody", "123456"}, Case{kCashier, "654321"}}) {
    const std::u16string payload = LoginUser(c.account, c.password, true);
    EXPECT_EQ(OpRet(payload), 0) << c.account;
    EXPECT_EQ(Body(payload, "LoginUser"),
              R"(<LoginUser ret="0" message="账号或密码错误" local="1"/>)")
        << c.account;
  }
}

TEST_F(Login, OfflineFailsWhenTheAccountHasNoCafeRecord) {
  // The online login remembers the manager's credentials, yet the offline login still fails
  // because the manager has no café record, with the same message as a wrong password.
  ASSERT_EQ(Attr(LoginUser(kManager, kManagerPassword, false), "LoginUser", "ret"), "1");
  const std::u16string payload = LoginUser(kManager, kManagerPassword, true);
  EXPECT_EQ(Attr(payload, "LoginUser", "message"), "账号或密码错误");
  EXPECT_EQ(Attr(payload, "LoginUser", "local"), "1");
}

// A settings file that cannot be read fails every login; the cashier is told
// which file and why, not the server's "成功" or a wrong password.
TEST_F(Login, ASettingsFileThatCannotBeReadIsNamedWhenTheLoginFails) {
  // Global.dat is moved aside and a folder of that name is put in its place, so opening it as a
  // file fails in both the online and the offline path.
  BindCafe();
  const std::string path = LinkWorkDir() + "Global.dat";
  const std::string aside = path + ".aside";
  ASSERT_EQ(std::rename(path.c_str(), aside.c_str()), 0);
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  for (const bool local : {false, true}) {
    SCOPED_TRACE(local ? "offline" : "online");
    const std::u16string payload = LoginUser(kCashier, kCashierPassword, local);
    EXPECT_EQ(Attr(payload, "LoginUser", "ret"), "0");
    EXPECT_EQ(Attr(payload, "LoginUser", "message"), "设置文件 Global.dat 无法读取：它是一个文件夹");
  }
  // The folder must be removed before the file can be renamed back; the final login then shows
  // that the failure came only from the folder.
  ASSERT_EQ(::rmdir(path.c_str()), 0);
  ASSERT_EQ(std::rename(aside.c_str(), path.c_str()), 0);
  EXPECT_EQ(Attr(LoginUser(kCashier, kCashierPassword, false), "LoginUser", "ret"), "1");
}

TEST_F(Login, CafeLoginListsTheBarsAndKeepsTheOpeningAmount) {
  ASSERT_EQ(Attr(LoginUser(kCashier, kCashierPassword, false), "LoginUser", "ret"), "1");
  const std::u16string userSession = Service().Session().Read().sessionId;
  const std::u16string payload = LoginNetbar(kCafeNumber, kCafePassword);
  EXPECT_EQ(OpRet(payload), 1);
  EXPECT_EQ(Body(payload, "LoginNetbar"),
            "<LoginNetbar netbarid=\"10001\" netbarname=\"星河网咖（演示店）\" cashier=\"张晓梅\" "
            "currentworksection=\"早班\" barid=\"\" barname=\"\" ret=\"1\" message=\"\">\r\n"
            "<BarList>\r\n<Item id=\"101\" name=\"一楼吧台\"/>\r\n"
            "<Item id=\"102\" name=\"二楼吧台\"/>\r\n</BarList>\r\n</LoginNetbar>");
  // The café login replaces the user login's session id and stores the opening amount the server
  // sent, here 200.00.
  EXPECT_NE(Service().Session().Read().sessionId, userSession);
  EXPECT_EQ(U8(Service().Session().Read().openingAmount), "200.00");
}

TEST_F(Login, AFixedWorkSectionWinsWhileTheListHasIt) {
  BindCafe();
  ActiveNetbarInfo record = RecordOf(kCashier);
  // A fixed work section in the café record is sent back as the current one while the server's
  // list contains it, and the bound bar 101 is kept.
  record.fixedworksection = u"中班";
  ASSERT_TRUE(Settings().SetActiveNetbar(record));
  ASSERT_EQ(Attr(LoginUser(kCashier, kCashierPassword, false), "LoginUser", "ret"), "1");
  std::u16string payload = LoginNetbar(kCafeNumber, kCafePassword);
  EXPECT_EQ(Attr(payload, "LoginNetbar", "currentworksection"), "中班");
  EXPECT_EQ(Attr(payload, "LoginNetbar", "barid"), "101");
  EXPECT_EQ(Attr(payload, "LoginNetbar", "barname"), "一楼吧台");

  // Once the server's list no longer holds that section, the café login falls back to the section
  // named by the server's job_order.
  ASSERT_NE(TheServer().Post("/admin/config", R"({"job_list": "早班,晚班", "job_order": "晚班"})"),
            "<failed>");
  payload = LoginNetbar(kCafeNumber, kCafePassword);
  EXPECT_EQ(Attr(payload, "LoginNetbar", "currentworksection"), "晚班");
}

TEST_F(Login, ABarTheCafeNoLongerHasIsForgotten) {
  BindCafe();
  ASSERT_EQ(Attr(LoginUser(kCashier, kCashierPassword, false), "LoginUser", "ret"), "1");
  // Removing both bars on the server leaves the café with an empty BarList.
  for (const char* bar : {"101", "102"}) {
    ASSERT_NE(TheServer().Post("/admin/bar", std::string(R"({"remove": true, "market_id": ")") +
                                                 bar + "\"}"),
              "<failed>");
  }
  const std::u16string payload = LoginNetbar(kCafeNumber, kCafePassword);
  EXPECT_NE(Body(payload, "LoginNetbar").find("<BarList/>"), std::string::npos);
  EXPECT_EQ(OpRet(payload), 1);  // the page decides by ret
  // The element's own ret is 0, with the message "bar id is timeout", and the bar fields come back
  // empty.
  EXPECT_EQ(Attr(payload, "LoginNetbar", "ret"), "0");
  EXPECT_EQ(Attr(payload, "LoginNetbar", "message"), "bar id is timeout");
  EXPECT_EQ(Attr(payload, "LoginNetbar", "barid"), "");
  EXPECT_EQ(Attr(payload, "LoginNetbar", "barname"), "");
  // The stored café record forgets the bar too; joining id and name with a bar checks that both
  // are empty in one comparison.
  const ActiveNetbarInfo record = RecordOf(kCashier);
  EXPECT_EQ(U8(record.barid + u"|" + record.barname), "|");
}

TEST_F(Login, CafeLoginWithoutASessionSendsNothingAndFails) {
  // Without a session from the user login, no request reaches the server, as its iNetbarLogin
  // count of 0 shows, and the answer has no ret attribute at all.
  const std::u16string payload = LoginNetbar(kCafeNumber, kCafePassword);
  EXPECT_EQ(OpRet(payload), 0);
  EXPECT_EQ(Attr(payload, "LoginNetbar", "ret"), "<missing>");
  EXPECT_NE(TheServer().Get("/admin/state").find("\"iNetbarLogin\": 0"), std::string::npos);
}

TEST_F(Login, CafeLoginWithAWrongPasswordShowsTheServersText) {
  ASSERT_EQ(Attr(LoginUser(kCashier, kCashierPassword, false), "LoginUser", "ret"), "1");
  const std::u16string payload = LoginNetbar(kCafeNumber, "000000");
  EXPECT_EQ(OpRet(payload), 0);
  EXPECT_EQ(Body(payload, "LoginNetbar"),
            R"(<LoginNetbar ret="0" message="网吧编号或密码错误"/>)");
}

// ---- Damaged answers -------------------------------------------------------------

struct FaultCase {
  // The fault mode the server applies to the user login, and the message the page then gets.
  const char* mode;
  const char* message;
};

TEST_F(Login, DamagedAnswersFailTheLoginWithoutHarm) {
  // Unreadable, cut, empty and refused answers each map to a fixed message; the slow mode ends in
  // "login timeout".
  const std::vector<FaultCase> cases = {
      {"garbage", "unknown error"},
      {"truncated", "unknown error"},
      {"empty", "unknown error"},
      {"status0", "服务器维护中，请稍后再试"},
      {"slow", "login timeout"},
  };
  for (const FaultCase& c : cases) {
    // Each post names only the ilogin endpoint, so only the user login meets the fault.
    ASSERT_NE(TheServer().Post("/admin/faults", std::string(R"({"mode": ")") + c.mode +
                                                    R"(", "endpoints": ["ilogin"]})"),
              "<failed>");
    const std::u16string payload = LoginUser(kCashier, kCashierPassword, false);
    EXPECT_EQ(Attr(payload, "LoginUser", "ret"), "0") << c.mode;
    EXPECT_EQ(Attr(payload, "LoginUser", "message"), c.message) << c.mode;
  }
  // Mode "none" clears the faults; the login then succeeds, and the wait checks that no failed
  // case left a task running.
  ASSERT_NE(TheServer().Post("/admin/faults", R"({"mode": "none"})"), "<failed>");
  EXPECT_EQ(Attr(LoginUser(kCashier, kCashierPassword, false), "LoginUser", "ret"), "1");
  EXPECT_TRUE(WaitFor([&] { return Service().TaskCount() == 0; }));
}

}  // namespace

namespace {

// Same fixture as Login, grouped for the keep-alive's RenewSession.
class RenewSessionTest : public Login {};

TEST_F(RenewSessionTest, NeedsTheCredentialsOfAnOnlineUserLoginAndACafeLogin) {
  // RenewSession needs an online user login and an accepted café login; each state short of that
  // returns false, and a refused café login leaves the kept café password empty.
  EXPECT_FALSE(RenewSession(Service().Parts()));
  ASSERT_EQ(Attr(LoginUser(kCashier, kCashierPassword, false), "LoginUser", "ret"), "1");
  EXPECT_FALSE(RenewSession(Service().Parts())) << "no café login yet";
  // A café login the server refused keeps nothing to log in with.
  EXPECT_EQ(Attr(LoginNetbar(kCafeNumber, "000000"), "LoginNetbar", "ret"), "0");
  EXPECT_FALSE(RenewSession(Service().Parts()));
  EXPECT_TRUE(Service().Session().Read().netbarPassword.empty());
}

TEST_F(RenewSessionTest, RepeatsBothLoginsAndChangesOnlyTheSessionId) {
  BindCafe();
  ASSERT_NE(TheServer().Post("/admin/reset", R"({"sessions": true})"), "<failed>");
  // The café login's amount opened this run's shift; a re-login does not move it.
  ASSERT_NE(TheServer().Post("/admin/config", R"({"pre_shelve": "350.00"})"), "<failed>");
  // The session, the settings and the callback count are taken before renewing, to show afterwards
  // that only the session id moved.
  const SessionState before = Service().Session().Read();
  std::u16string config;
  ASSERT_TRUE(Settings().LoadGlobalConfig(config));
  const size_t callbacks = page.Calls().size();

  ASSERT_TRUE(RenewSession(Service().Parts()));
  EXPECT_EQ(page.Calls().size(), callbacks) << "the page hears nothing";
  const SessionState after = Service().Session().Read();
  EXPECT_NE(after.sessionId, before.sessionId);
  EXPECT_FALSE(after.sessionId.empty());
  EXPECT_EQ(after.openingAmount, before.openingAmount);
  EXPECT_EQ(after.activeNetbarUser, before.activeNetbarUser);
  std::u16string configAfter;
  ASSERT_TRUE(Settings().LoadGlobalConfig(configAfter));
  EXPECT_EQ(configAfter, config) << "the settings are left alone";

  // The server knows the new session: it is the café-bound one.
  const std::string state = TheServer().Get("/admin/state");
  EXPECT_NE(state.find(U8(after.sessionId)), std::string::npos) << state;
  // The recorded requests show that the re-login sent the cashier's account and the café number
  // 10001.
  const std::string logins = TheServer().Get("/admin/requests?endpoint=ilogin");
  EXPECT_NE(logins.find("\"account\": \"cashier01\""), std::string::npos) << logins;
  const std::string cafe = TheServer().Get("/admin/requests?endpoint=iNetbarLogin");
  EXPECT_NE(cafe.find("\"netbar_number\": \"10001\""), std::string::npos) << cafe;
}

TEST_F(RenewSessionTest, FailsWhenTheServerRefusesEitherLogin) {
  BindCafe();
  // Each login in turn is made to answer with status 0; a failed renewal keeps the session id it
  // had.
  for (const char* endpoint : {"ilogin", "iNetbarLogin"}) {
    const std::string fault =
        std::string(R"({"mode": "status0", "endpoints": [")") + endpoint + "\"]}";
    ASSERT_NE(TheServer().Post("/admin/faults", fault), "<failed>");
    const std::u16string kept = Service().Session().Read().sessionId;
    EXPECT_FALSE(RenewSession(Service().Parts())) << endpoint;
    EXPECT_EQ(Service().Session().Read().sessionId, kept) << endpoint;
  }
}

}  // namespace

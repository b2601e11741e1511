// The cashier handover and the shift after it: the opening amount the form
// shows and the handover stores, a handover the server did not receive (held
// on this machine, counted by 5/4, holding back the next until the keep-alive
// worker sends it), and the cashier of an offline login after a handover.
#include <gtest/gtest.h>

#include <chrono>

#include "handover/CashierHandoverSteps.h"
#include "handover/HandoverFixture.h"
#include "support/Helpers.h"

namespace {

using namespace CashierHandoverSteps;

// What the form shows as the shift's opening amount is what the handover
// closes the section with and sends as pre_shelve: first the café login's
// amount, then, for the next shift, the amount left in the till.
TEST_F(CashierHandover, TheFormShowsTheOpeningAmountTheHandoverStoresAndSends) {
  InsertShiftWares();
  ASSERT_NE(TheDemoServer().Post("/admin/config", R"({"pre_shelve": "123.25"})"), "<failed>");
  LoginCafe();
  const char* const expected[] = {"123.25", "100.00"};
  for (int shift = 0; shift < 2; ++shift) {
    SCOPED_TRACE("shift " + std::to_string(shift + 1));
    const std::string shown =
        AttrAt(FormPayload(), "/FUNCTION/ReturnValue/WorkSection", "presectioncash");
    EXPECT_EQ(shown, expected[shift]);
    Figures figures;
    figures.pre = shown;  // as the page sends it back
    figures.sales = "3.00";
    const std::u16string payload =
        FinishShift(Param(figures, {{"可口可乐500ml", 1, "3.00", 24 - shift, 1, 23 - shift}}));
    ASSERT_EQ(OpRet(payload), 1) << U8(payload);
    const std::string id = std::to_string(shift + 1);
    const std::string stored =
        RawText(StorePath(), "select pre from tbWareWorkSection where id=" + id);
    EXPECT_EQ(U8(Helpers::MoneyText(std::stof(stored))), shown) << stored;
    ExpectFields(TheDemoServer().GetFlat("/admin/uploads"),
                 "accepted.cashier." + std::to_string(shift) + ".",
                 {{"check_id", StoredUuid(shift + 1)}, {"handover.pre_shelve", shown}});
  }
}

// The server unreachable or refusing: the handover is stored and reported
// done with word that it waits on this machine, 5/4 counts it, the next
// handover waits until the keep-alive worker has sent it, with the same
// check id, and then goes through.
TEST_F(CashierHandover, AnUnsentHandoverHoldsBackTheNextUntilTheKeepAliveSendsIt) {
  struct Case {
    const char* name;
    const char* fault;       // on the uploads; none: the server is stopped
    const char* duplicates;  // a garbled answer hid that the server kept it
  } const cases[] = {{"refused", "reject_uploads", "0"},
                     {"answer garbled", "garbage", "1"},
                     {"server stopped", nullptr, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    InsertShiftWares();
    LoginCafe();
    const int port = TheDemoServer().Port();
    if (c.fault) {
      TheDemoServer().FailUploads(c.fault);
    } else {
      TheDemoServer().Stop();
    }
    Figures figures;
    figures.sales = "3.00";
    const std::string param = Param(figures, {{"可口可乐500ml", 1, "3.00", 24, 1, 23}});
    std::u16string payload = FinishShift(param);
    ASSERT_EQ(OpRet(payload), 1) << U8(payload);
    EXPECT_EQ(ErrString(payload), "交班成功。交班记录已保存在本机，网络恢复后将自动上传");
    EXPECT_EQ(Sections()[0][2], "0") << "marked sent without the server's yes";
    EXPECT_EQ(UnsentCounts(), "1|0");
    const std::string uuid = StoredUuid(1);

    payload = FinishShift(param);
    EXPECT_EQ(OpRet(payload), 0);
    EXPECT_EQ(ErrString(payload), "本地有未提交的交班记录，暂时不能交班，请稍后再试或检查网络情况");
    EXPECT_EQ(Sections().size(), 2u);
    EXPECT_EQ(StockOf(Cola()), "23");

    if (c.fault) {
      TheDemoServer().HealUploads();
    } else {
      ASSERT_TRUE(TheDemoServer().Start(port));
    }
    Service().SetKeepAliveCycles({std::chrono::milliseconds(100), std::chrono::milliseconds(100)});
    EXPECT_EQ(OpRet(Call(2, 7)), 1);
    EXPECT_TRUE(WaitFor([&] { return Sections()[0][2] == "1"; })) << "the keep-alive did not send it";
    Service().m_keepAliveStop = true;
    EXPECT_TRUE(WaitFor([&] { return !Service().KeepAliveRunning(); }));
    EXPECT_EQ(UnsentCounts(), "0|0");

    const Flat uploads = TheDemoServer().GetFlat("/admin/uploads");
    ExpectFields(uploads, "accepted.cashier.0.", {{"check_id", uuid}, {"duplicates", c.duplicates}});
    EXPECT_EQ(uploads.count("accepted.cashier.1.check_id"), 0u);
    for (const auto& [key, value] : uploads) {
      if (key.starts_with("uploads.") && key.ends_with(".check_id")) {
        EXPECT_EQ(value, uuid) << key;
      }
    }

    payload = FinishShift(Param(figures, {{"可口可乐500ml", 1, "3.00", 23, 1, 22}}));
    EXPECT_EQ(OpRet(payload), 1) << U8(payload);
    EXPECT_EQ(ErrString(payload), "交班成功");
    EXPECT_EQ(Sections().size(), 3u);
  }
}

// A handover the server never received leaves its pre_shelve behind: once
// the keep-alive of the next run has sent the waiting shift, the amount of
// that run's café login is stale, and the form and the next handover open
// with what the last shift left in the till.
TEST_F(CashierHandover, ACafeLoginWhileAHandoverWaitsKeepsTheTillsOpeningAmount) {
  InsertShiftWares();
  ASSERT_NE(TheDemoServer().Post("/admin/config", R"({"pre_shelve": "123.25"})"), "<failed>");
  LoginCafe();
  const int port = TheDemoServer().Port();
  TheDemoServer().Stop();
  Figures figures;
  figures.sales = "3.00";
  figures.save = "80";
  ASSERT_EQ(OpRet(FinishShift(Param(figures, {{"可口可乐500ml", 1, "3.00", 24, 1, 23}}))), 1);
  EXPECT_EQ(UnsentCounts(), "1|0");

  ASSERT_TRUE(TheDemoServer().Start(port));
  ASSERT_NE(TheDemoServer().Post("/admin/config", R"({"pre_shelve": "123.25"})"), "<failed>");
  // The next run as the page starts it: the logins, then the café identity
  // saved (which opens the store), then the keep-alive, which sends the
  // waiting shift.
  RestartService();
  LoginCafe();
  ASSERT_EQ(OpRet(Call(2, 3, kSaveNetbar)), 1);
  Service().SetKeepAliveCycles({std::chrono::milliseconds(100), std::chrono::milliseconds(100)});
  EXPECT_EQ(OpRet(Call(2, 7)), 1);
  EXPECT_TRUE(WaitFor([&] { return UnsentCounts() == "0|0"; })) << "the keep-alive did not send it";
  Service().m_keepAliveStop = true;
  EXPECT_TRUE(WaitFor([&] { return !Service().KeepAliveRunning(); }));
  EXPECT_EQ(AttrAt(FormPayload(), "/FUNCTION/ReturnValue/WorkSection", "presectioncash"), "80.00");

  figures.pre = "80.00";
  ASSERT_EQ(OpRet(FinishShift(Param(figures, {{"可口可乐500ml", 1, "3.00", 23, 1, 22}}))), 1);
  EXPECT_EQ(RawText(StorePath(), "select pre from tbWareWorkSection where id=2"), "80.0");
  ExpectFields(TheDemoServer().GetFlat("/admin/uploads"), "accepted.cashier.1.",
               {{"handover.pre_shelve", "80.00"}});
}

// The cashier of the café login, saved with the café identity, is the
// cashier of an offline login after a handover too: on 2/9, on the next
// handover's section and on the form.
TEST_F(CashierHandover, TheCashierOfTheLoginOutlivesAHandoverIntoAnOfflineLogin) {
  InsertShiftWares();
  // The page's online start: the cashier logs in, the settings remember the
  // user, the café logs in and its identity is saved with the café's cashier.
  const size_t users = CountOf(u"cb-1-2");
  ASSERT_EQ(OpRet(Call(2, 4, R"(<LoginUser id="cashier01" pw="123456" local="0"/>)")), 1);
  ASSERT_EQ(AttrAt(AwaitCode(u"cb-1-2", users), "/FUNCTION/ReturnValue/LoginUser", "ret"), "1");
  ASSERT_TRUE(SaveSettings("User", {{"id", "cashier01"}, {"pw", "123456"}, {"savepw", "1"}}));
  const size_t cafes = CountOf(u"cb-1-3");
  ASSERT_EQ(OpRet(Call(2, 6, R"(<LoginNetbar id="10001" pw="666666"/>)")), 1);
  const std::u16string cafe = AwaitCode(u"cb-1-3", cafes);
  const std::string cashier = AttrAt(cafe, "/FUNCTION/ReturnValue/LoginNetbar", "cashier");
  ASSERT_EQ(cashier, "张晓梅");
  const std::string saveNetbar = R"(<SaveNetbarLogin id="10001" pw="666666" )"
                                 R"(netbarname="星河网咖（演示店）" barname="一楼吧台" )"
                                 R"(barid="101" cashier=")" +
                                 cashier + R"(" currentworksection="早班"/>)";
  ASSERT_EQ(OpRet(Call(2, 3, saveNetbar)), 1);
  Figures figures;
  figures.sales = "3.00";
  std::u16string payload = FinishShift(Param(figures, {{"可口可乐500ml", 1, "3.00", 24, 1, 23}}));
  ASSERT_EQ(OpRet(payload), 1) << U8(payload);
  EXPECT_EQ(Sections()[0][10], cashier);

  // The page restarts the program after a handover; this time the cashier
  // logs in offline.
  RestartService();
  const size_t logins = CountOf(u"cb-1-2");
  ASSERT_EQ(OpRet(Call(2, 4, R"(<LoginUser id="cashier01" pw="123456" local="1"/>)")), 1);
  const std::u16string offline = AwaitCode(u"cb-1-2", logins);
  ASSERT_EQ(AttrAt(offline, "/FUNCTION/ReturnValue/LoginUser", "local"), "1");
  ASSERT_EQ(AttrAt(offline, "/FUNCTION/ReturnValue/LoginUser", "ret"), "1");
  const std::u16string identity = Call(2, 9, R"(<LoadNetbarLogin userid="cashier01"/>)");
  ASSERT_EQ(OpRet(identity), 1) << U8(identity);
  EXPECT_EQ(AttrAt(identity, "/FUNCTION/ReturnValue/LoadNetbarLogin", "cashier"), cashier);
  EXPECT_EQ(AttrAt(identity, "/FUNCTION/ReturnValue/LoadNetbarLogin", "currentworksection"),
            "中班");
  EXPECT_EQ(AttrAt(FormPayload(), "/FUNCTION/ReturnValue/WorkSection", "cashier"), cashier);

  payload = FinishShift(Param(figures, {{"可口可乐500ml", 1, "3.00", 23, 1, 22}}));
  ASSERT_EQ(OpRet(payload), 1) << U8(payload);
  ASSERT_EQ(Sections().size(), 3u);
  EXPECT_EQ(Sections()[1][10], cashier);
  EXPECT_EQ(Sections()[2][10], cashier);
}

}  // namespace

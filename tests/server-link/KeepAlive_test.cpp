// The keep-alive worker (2/7) through the callback channel: its passes, a
// server-side change picked up by the next pass, the offline probe and
// "cb-11", pending handovers re-sent in id order, the logout at shut-down,
// a stop that wakes it at once, passwords kept out of the event log, and a
// session the server forgot: told to the page ("cb-9"), logged in again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "operations/HandoverResend.h"
#include "server-link/LinkFixture.h"

namespace fs = std::filesystem;

namespace {

class KeepAlive : public ServerLinkTest {
protected:
  void Admin(std::string_view path, std::string_view json) {
    ASSERT_NE(TheServer().Post(path, json), "<failed>") << path;
  }
  static bool Has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
  }
  // The codes from the first "cb-4" on.
  std::vector<std::string> SyncCodes() {
    std::vector<std::string> codes;
    bool started = false;
    for (const std::u16string& code : Codes()) {
      // Sets `started` only after the comparison, so the first "cb-4" is itself kept, and so is
      // every code after it, including later passes. Codes before it, such as the login callbacks
      // of BindCafe, are dropped.
      started = started || code == u"cb-4";
      if (started) codes.push_back(U8(code));
    }
    return codes;
  }
  size_t Count(std::u16string_view code) {
    size_t n = 0;
    // Adds the bool of each exact match, so two recorded "cb-8" calls give 2.
    for (const std::u16string& c : Codes()) n += c == code;
    return n;
  }
  // Asks for 2/7 with return id "keepalive"; an OPRet of 1 is a start, anything else is a refusal,
  // including the -1 OpRet gives when the reply has no OPRet.
  bool StartKeepAlive() { return OpRet(Call(2, 7, {}, "keepalive")) == 1; }

  // A finished cashier section that the server has not accepted yet.
  WareWorkSectionInfo PendingSection(int id, std::string_view checkId) {
    WareWorkSectionInfo s;
    s.id = id;
    s.bFinish = true;
    s.bSaveToServer = false;
    // Begin and end lie one hour apart and are shifted by the id, so id 50 gives 1700000050 and
    // 1700003650 and sections with different ids never share times.
    s.beginTime = 1700000000 + id;
    s.endTime = 1700003600 + id;
    s.cashier = u"张晓梅";
    s.sectionType = u"早班";
    s.nextSectionType = u"中班";
    s.barid = u"101";
    s.barName = u"一楼吧台";
    s.netbarid = U16(kCafeNumber);
    s.pre = 200.0f;
    s.save = 200.0f;
    s.error = u"0.00";
    // The check id travels as the uuid; Uploads() reads it back from the server's log as
    // "check_id".
    s.uuid = U16(checkId);
    s.WareDetails = U16(
        "<goods><item><goods_id>1001</goods_id><properties_id>1</properties_id>"
        "<class_id>1</class_id><class_name>饮料</class_name><goods_name>可口可乐500ml</goods_name>"
        "<unit_name>瓶</unit_name><rebate>3.00</rebate><take_num>30</take_num>"
        "<handover_num>28</handover_num><this_sale>2</this_sale><number>21001</number></item>"
        "</goods>");
    return s;
  }
  size_t PendingCashierSections() {
    std::vector<WareWorkSectionInfo> pending;
    // EXPECT rather than ASSERT because the helper returns a value; a failed query marks the test
    // failed and the size of whatever was filled is still returned.
    EXPECT_TRUE(Store().QueryUploadWareWorkSection(pending));
    return pending.size();
  }
  // The check ids of the cashier uploads the server received, in arrival
  // order (one per upload, accepted or not).
  std::vector<std::string> Uploads() {
    const std::string log = TheServer().Get("/admin/uploads");
    // Cuts the log before its last "accepted" section so those entries are not counted twice; when
    // that key is absent, rfind gives npos and substr keeps the whole log.
    const std::string uploads = log.substr(0, log.rfind("\"accepted\": {"));
    const std::string entry = "\"endpoint\": \"iFinishWorkSection\"";
    const std::string key = "\"check_id\": \"";
    std::vector<std::string> seen;
    // Each search resumes one past the last match, so every upload entry is visited exactly once,
    // in log order.
    for (size_t at = uploads.find(entry); at != std::string::npos;
         at = uploads.find(entry, at + 1)) {
      // Takes the first "check_id" after the entry, so each entry is expected to carry one before
      // the next entry starts.
      const size_t begin = uploads.find(key, at) + key.size();
      seen.push_back(uploads.substr(begin, uploads.find('"', begin) - begin));
    }
    return seen;
  }
};

// The codes of the first pass after a fresh bind, in order. kQuietPass is the shorter pass that
// follows when the server has nothing new; it lacks "cb-6-2", the code the version-bump test
// counts as a picked-up change.
const std::vector<std::string> kFirstPass = {
    "cb-4",   "cb-3-1", "cb-3-2", "cb-3-3", "cb-5-1", "cb-5-2", "cb-5-3", "cb-6-1", "cb-6-2",
    "cb-6-3", "cb-6-5", "cb-6-4", "cb-7-1", "cb-7-2", "cb-7-3", "cb-6-6", "cb-8"};
const std::vector<std::string> kQuietPass = {"cb-4",   "cb-5-1", "cb-5-3", "cb-6-1",
                                             "cb-6-3", "cb-7-1", "cb-7-3", "cb-8"};

TEST_F(KeepAlive, PassesReachThePageInOrderAndASecondStartIsRefused) {
  BindCafe();
  ASSERT_TRUE(StartKeepAlive());
  // A second 2/7 while the worker still runs must be refused.
  EXPECT_FALSE(StartKeepAlive());
  // Two "cb-8" codes show that at least one full pass followed the first one.
  ASSERT_TRUE(WaitFor([&] { return Count(u"cb-8") >= 2; }));
  Service().Stop();
  // Waiting for the worker to end keeps new codes from being appended while the lists are
  // compared.
  ASSERT_TRUE(WaitFor([&] { return !Service().KeepAliveRunning(); }));
  std::vector<std::string> codes = SyncCodes();
  // Guards the slices below: with fewer than 17 + 8 = 25 codes, the iterators would run past the
  // end.
  ASSERT_GE(codes.size(), kFirstPass.size() + kQuietPass.size());
  EXPECT_EQ(std::vector<std::string>(codes.begin(), codes.begin() + kFirstPass.size()),
            kFirstPass);
  EXPECT_EQ(std::vector<std::string>(codes.begin() + kFirstPass.size(),
                                     codes.begin() + kFirstPass.size() + kQuietPass.size()),
            kQuietPass);
  for (const RecordedCall& call : page.Calls()) {
    // Every pass code has an empty payload; only the "cb-1-" login results carry text.
    if (call.code.starts_with(u"cb-") && !call.code.starts_with(u"cb-1-")) {
      EXPECT_TRUE(call.payload.empty()) << U8(call.code);
    }
  }
}

TEST_F(KeepAlive, AVersionBumpOnTheServerIsPickedUpByTheNextPass) {
  BindCafe();
  ASSERT_TRUE(StartKeepAlive());
  ASSERT_TRUE(WaitFor([&] { return Count(u"cb-8") >= 1; }));
  // Counted before the change, so a "cb-6-2" the first pass already sent is not taken for the new
  // one.
  const size_t changesBefore = Count(u"cb-6-2");
  Admin("/admin/ware", R"({"goods_id": 1002, "goods_name": "百事可乐330ml", "rebate": 2.5})");
  ASSERT_TRUE(WaitFor([&] { return Count(u"cb-6-2") > changesBefore; }));
  // The store may be updated after the callback arrives, so it is polled as well.
  ASSERT_TRUE(WaitFor([&] {
    std::vector<WareInfo> found;
    return Store().QueryWareByID(found, 1002) && !found.empty() &&
           found.front().name == U16("百事可乐330ml") && found.front().price == 2.5f;
  }));
}

// The codes the page got after the first "cb-9" (the refusal itself left out).
std::vector<std::string> CodesAfterRefusal(const std::vector<std::u16string>& all) {
  std::vector<std::string> after;
  bool seen = false;
  for (const std::u16string& code : all) {
    if (seen) after.push_back(U8(code));
    // `seen` is set after the push, so the first "cb-9" is left out and any later one is kept;
    // with no "cb-9" at all, the result is empty.
    seen = seen || code == u"cb-9";
  }
  return after;
}

TEST_F(KeepAlive, AServerThatForgotTheSessionIsToldThenLoggedIntoAgain) {
  BindCafe();
  ASSERT_TRUE(StartKeepAlive());
  ASSERT_TRUE(WaitFor([&] { return Count(u"cb-8") >= 1; }));
  // Dropping every session makes the worker's next request fail with the session refusal.
  Admin("/admin/reset", R"({"sessions": true})");  // as a restart does
  // Gives the pass after the new login a change to bring in, checked by the store poll below.
  Admin("/admin/ware", R"({"goods_id": 1002, "rebate": 2.5})");
  EXPECT_EQ(U8(AwaitCode(u"cb-9")), "会话无效，请重新登录");
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> after = CodesAfterRefusal(Codes());
    return std::find(after.begin(), after.end(), "cb-8") != after.end();
  }));
  // The pass is tried again at once, and it gets through.
  const std::vector<std::string> after = CodesAfterRefusal(Codes());
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), "cb-4");
  // A later refusal may only come after the "cb-8". If there is none, find returns end(), and any
  // found "cb-8" lies before it, so the check still passes.
  EXPECT_LT(std::find(after.begin(), after.end(), "cb-8"),
            std::find(after.begin(), after.end(), "cb-9"));
  ASSERT_TRUE(WaitFor([&] {
    std::vector<WareInfo> found;
    return Store().QueryWareByID(found, 1002) && !found.empty() && found.front().price == 2.5f;
  }));
  // The fresh login is shown by an "ok" ilogin in the server's request log.
  EXPECT_TRUE(Has(TheServer().Get("/admin/requests?endpoint=ilogin"), "\"outcome\": \"ok\""));
}

// With sessions gone and every ilogin answered with status 0, each pass is refused. Three "cb-9"
// codes without any "cb-8" show that the refusal is told again each time. Clearing the fault lets
// a pass finish and bring goods 1001 into the store.
TEST_F(KeepAlive, ARefusalThatStaysIsToldOnEveryPass) {
  BindCafe();
  Admin("/admin/reset", R"({"sessions": true})");
  Admin("/admin/faults", R"({"mode": "status0", "endpoints": ["ilogin"]})");
  ASSERT_TRUE(StartKeepAlive());
  ASSERT_TRUE(WaitFor([&] { return Count(u"cb-9") >= 3; }));
  EXPECT_EQ(Count(u"cb-8"), 0u);
  for (const RecordedCall& call : page.Calls()) {
    if (call.code == u"cb-9") {
      EXPECT_EQ(U8(call.payload), "会话无效，请重新登录");
    }
  }
  Admin("/admin/faults", R"({"mode": "none"})");
  ASSERT_TRUE(WaitFor([&] { return Count(u"cb-8") >= 1; }));
  std::vector<WareInfo> found;
  EXPECT_TRUE(Store().QueryWareByID(found, 1001) && !found.empty());
}

TEST_F(KeepAlive, OfflineProbesUntilTheServerAnswersThenTellsThePageOnce) {
  BindCafe();
  // The cashier logs in locally (local="1"); the worker then only probes, and the last check
  // expects no "cb-4" from it.
  ASSERT_EQ(Attr(LoginUser(kCashier, kCashierPassword, true), "LoginUser", "ret"), "1");
  // The server is there but answers nothing: each probe fails.
  Admin("/admin/faults", R"({"mode": "drop", "endpoints": ["iNetbarLogin"]})");
  ASSERT_TRUE(StartKeepAlive());
  ASSERT_TRUE(WaitFor([&] {
    // Waits until at least one probe was dropped, so the absence of "cb-11" is checked while the
    // server still fails.
    return Has(TheServer().Get("/admin/requests?endpoint=iNetbarLogin"), "\"outcome\": \"drop\"");
  }));
  EXPECT_EQ(Count(u"cb-11"), 0u);
  Admin("/admin/faults", R"({"mode": "none"})");
  // "cb-11" arrives with an empty payload; AwaitCode would give "<timeout>" if it never came.
  EXPECT_EQ(AwaitCode(u"cb-11"), u"");
  ASSERT_TRUE(WaitFor([&] { return !Service().KeepAliveRunning(); }));
  // After telling the page, the worker ends by itself, so exactly one "cb-11" is ever sent.
  EXPECT_EQ(Count(u"cb-11"), 1u);
  EXPECT_EQ(Count(u"cb-4"), 0u);  // no synchronisation offline
}

TEST_F(KeepAlive, OfflineProbeAlsoFindsAServerThatWasDown) {
  BindCafe();
  ASSERT_EQ(Attr(LoginUser(kCashier, kCashierPassword, true), "LoginUser", "ret"), "1");
  // Keeps the port so the restarted server listens where the client config points.
  const int port = TheServer().Port();
  TheServer().Stop();
  // Started while nothing listens, so the first probes cannot connect.
  ASSERT_TRUE(StartKeepAlive());
  ASSERT_TRUE(TheServer().Start(port));
  EXPECT_EQ(AwaitCode(u"cb-11"), u"");
}

TEST_F(KeepAlive, WithoutASessionItEndsAtOnce) {
  // No BindCafe: without a session the worker stops on its own and sends the page nothing.
  ASSERT_TRUE(StartKeepAlive());
  // Once it ended, the page may start it again.
  ASSERT_TRUE(WaitFor([&] { return !Service().KeepAliveRunning(); }));
  EXPECT_TRUE(page.Calls().empty());
  // Once it ended, the page may start it again.
  EXPECT_TRUE(StartKeepAlive());
}

TEST_F(KeepAlive, StopWakesALongWaitAtOnce) {
  BindCafe();
  // With one-hour cycles, the worker sits in a long wait after its first pass. Stop must wake it,
  // or the 20-second WaitFor fails. A single "cb-4" shows that no second pass began.
  Service().SetKeepAliveCycles({std::chrono::hours(1), std::chrono::hours(1)});
  ASSERT_TRUE(StartKeepAlive());
  ASSERT_TRUE(WaitFor([&] { return Count(u"cb-8") >= 1; }));
  Service().Stop();
  ASSERT_TRUE(WaitFor([&] { return !Service().KeepAliveRunning(); }));
  EXPECT_EQ(Count(u"cb-4"), 1u);
}

TEST_F(KeepAlive, StopLogsOutOnlyWithASession) {
  // Stop before any login must send no logout.
  Service().Stop();
  EXPECT_TRUE(Has(TheServer().Get("/admin/state"), "\"logouts\": 0"));
  // Replaces the stopped service with a fresh one; the page callback has to be set again, as SetUp
  // does.
  CServiceManager::DestroyInstance();
  ASSERT_TRUE(Service().Init());
  Service().SetPageCallback(page.get());
  ASSERT_EQ(Attr(LoginUser(kCashier, kCashierPassword, false), "LoginUser", "ret"), "1");
  // After an online login, Stop logs out once; the logout count is polled because it may reach the
  // server after Stop returns.
  Service().Stop();
  EXPECT_TRUE(WaitFor([&] { return Has(TheServer().Get("/admin/state"), "\"logouts\": 1"); }));
}

TEST_F(KeepAlive, APendingHandoverIsResentOnceTheServerAnswers) {
  BindCafe();
  ASSERT_TRUE(Store().InserWareWorkSection(PendingSection(50, "CHK-50")));
  ASSERT_EQ(PendingCashierSections(), 1u);
  // Dropped uploads get no answer, so the section has to stay pending.
  Admin("/admin/faults", R"({"mode": "drop", "endpoints": ["iFinishWorkSection"]})");
  ASSERT_TRUE(StartKeepAlive());
  ASSERT_TRUE(WaitFor([&] { return Has(TheServer().Get("/admin/uploads"), "\"drop\""); }));
  EXPECT_EQ(PendingCashierSections(), 1u);
  Admin("/admin/faults", R"({"mode": "none"})");
  // Allows more than the 20-second default for the resend to get through once the fault is
  // cleared.
  ASSERT_TRUE(WaitFor([&] { return PendingCashierSections() == 0; }, std::chrono::seconds(60)));
  const std::string uploads = TheServer().Get("/admin/uploads");
  EXPECT_TRUE(Has(uploads, "\"outcome\": \"accepted\"")) << uploads;
  // The section type of the record reaches the server as "relief".
  EXPECT_TRUE(Has(uploads, "\"relief\": \"早班\""));
  EXPECT_TRUE(Has(uploads, "\"problems\": []"));
}

TEST_F(KeepAlive, ARejectedRecordHoldsBackTheOnesAfterIt) {
  BindCafe();
  ASSERT_TRUE(Store().InserWareWorkSection(PendingSection(51, "CHK-A")));
  ASSERT_TRUE(Store().InserWareWorkSection(PendingSection(52, "CHK-B")));
  Admin("/admin/faults", R"({"mode": "reject_uploads"})");
  // Called directly, without the worker. CHK-A is sent and refused, and CHK-B behind it is never
  // sent, so the log holds one upload and both records stay pending.
  EXPECT_FALSE(ResendWareWorkSections(Service().Parts()));  // status 2: not accepted
  EXPECT_EQ(Uploads(), (std::vector<std::string>{"CHK-A"}));
  EXPECT_EQ(PendingCashierSections(), 2u);

  Admin("/admin/faults", R"({"mode": "none"})");
  EXPECT_TRUE(ResendWareWorkSections(Service().Parts()));
  // The next call sends CHK-A again, then CHK-B, in id order (51 before 52); the log then holds
  // all three uploads.
  EXPECT_EQ(Uploads(), (std::vector<std::string>{"CHK-A", "CHK-A", "CHK-B"}));
  EXPECT_EQ(PendingCashierSections(), 0u);
  // Returns false when nothing is pending, as well as on a refusal.
  EXPECT_FALSE(ResendWareWorkSections(Service().Parts()));  // nothing pending
}

TEST_F(KeepAlive, APendingMaterialHandoverIsResent) {
  BindCafe();
  MaterialWorkSectionInfo s;
  s.id = 60;
  s.bFinish = true;
  s.uuid = u"CHK-M";
  s.netbarid = U16(kCafeNumber);
  s.barid = u"101";
  s.barName = u"一楼吧台";
  s.sectionType = u"早班";
  s.endTime = 1700003600;
  // The cup id equals the material id of the second item, which has type 1.
  s.cupID = 9001;
  s.materialDetails = U16(
      "<material_info><item><material_id>3001</material_id><type>0</type>"
      "<former_num>40</former_num><user_num>2</user_num><material_name>珍珠粉圆</material_name>"
      "<unit_name>袋</unit_name><scrap_num>0</scrap_num><active_gift>0</active_gift></item>"
      "<item><material_id>9001</material_id><type>1</type><former_num>500</former_num>"
      "<user_num>3</user_num><material_name>杯子</material_name><unit_name>杯</unit_name></item>"
      "</material_info>");
  ASSERT_TRUE(Store().InserMaterialWorkSection(s));
  // Resent directly; success leaves no material section pending.
  EXPECT_TRUE(ResendMaterialWorkSections(Service().Parts()));
  std::vector<MaterialWorkSectionInfo> pending;
  ASSERT_TRUE(Store().QueryUploadMaterialWorkSection(pending));
  EXPECT_TRUE(pending.empty());
  const std::string uploads = TheServer().Get("/admin/uploads");
  EXPECT_TRUE(Has(uploads, "\"check_id\": \"CHK-M\""));
  EXPECT_TRUE(Has(uploads, "\"problems\": []")) << uploads;
}

TEST_F(KeepAlive, PasswordsNeverReachTheEventLog) {
  BindCafe();
  // A wrong password is also tried, so a refused password has a chance to reach the log.
  EXPECT_EQ(Attr(LoginUser(kCashier, "000000", false), "LoginUser", "message"), "wrong password");
  ASSERT_TRUE(Store().InserWareWorkSection(PendingSection(53, "CHK-LOG")));
  ASSERT_TRUE(StartKeepAlive());
  // Waiting for a pass and the handover upload puts login, synchronisation and upload exchanges
  // into the log.
  ASSERT_TRUE(WaitFor([&] { return Count(u"cb-8") >= 1 && PendingCashierSections() == 0; }));
  Service().Stop();  // writes out the event log

  std::string logs;
  // Reads every file under LOG, in any subdirectory, into one string.
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(fs::path(LinkWorkDir()) / "LOG")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    logs += text.str();
  }
  ASSERT_FALSE(logs.empty());
  // Without logged exchanges, the absence checks below would prove nothing.
  EXPECT_TRUE(Has(logs, "HTTP")) << "the exchanges were logged";
  for (std::string_view secret : {kCashierPassword, kCafePassword, std::string_view("000000")}) {
    // Each password is looked for as XML text (">123456<") and as a quoted string, so digits
    // standing elsewhere, such as in times, do not count as a leak.
    for (const std::string& form : {">" + std::string(secret) + "<",
                                    "\"" + std::string(secret) + "\""}) {
      EXPECT_FALSE(Has(logs, form)) << secret;
    }
  }
  EXPECT_FALSE(Has(logs, "<password>"));
}

}  // namespace

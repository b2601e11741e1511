// Family 2, SubIDs 3 and 9: saving the café identity (which opens the store
// of the café and bar) and loading it again after a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "common/SettingsFileDamage.h"
#include "config/GlobalDatFile.h"
#include "functions/FunctionsFixture.h"
#include "support/CXmlDoc.h"
#include "support/TextCodec.h"

namespace {

// Test fixture for the café set-up (2/3) and the load (2/9). No store is opened in SetUp, so each
// test makes its own first save. The helpers edit the settings text, list the store files, read
// and write raw files and run an offline login.
class ConfigFunctions : public FunctionsTest {
protected:
  // Returning false makes FunctionsTest::SetUp skip its own 2/3 call. Since RemoveDataFiles has
  // just run, the tests expect only Global.dat in the work directory until they save.
  bool OpenStoreAtStart() const override { return false; }

  // Edits the settings document as the page's settings screen would.
  void EditSettings(std::u16string_view path, void (*edit)(CXmlDoc&)) {
    // A failing ASSERT here returns from this helper only, not from the test; the test then goes
    // on with the settings unchanged.
    std::u16string text;
    ASSERT_TRUE(Settings().LoadGlobalConfig(text));
    CXmlDoc doc(text);
    // Find leaves the document positioned on the element, so `edit` acts on that element; for
    // example, SetAttr or Remove apply to /Config/User or /Config/ActiveNetbar.
    ASSERT_TRUE(doc.Find(path));
    edit(doc);
    text = doc.GetText();
    ASSERT_TRUE(Settings().SaveGlobalConfig(text));
  }
  // With /Config/User id set to cashier01, the next 2/3 save stores the café record under that
  // user, which GetNetbarInfoByUser(u"cashier01") and a 2/9 load with userid="cashier01" later
  // find.
  void RememberUser() {
    EditSettings(u"/Config/User", [](CXmlDoc& doc) { doc.SetAttr(u"id", u"cashier01"); });
  }

  // Sorted so the comparison does not depend on directory order. After a save of café 1001, bar 7,
  // the result is {"1001-7.dat", "Global.dat"}.
  static Strings DataFiles() {
    Strings names;
    for (const auto& entry : std::filesystem::directory_iterator(TestWorkDir())) {
      if (entry.path().extension() == ".dat") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The payload of the offline login's callback.
  std::u16string LoginOffline(std::string_view account, std::string_view password) {
    // Counting the calls first makes AwaitCallback wait for the callback of this request, not for
    // one recorded earlier in the test.
    const size_t before = page.Calls().size();
    // 2/4 answers OPRet 1 at once; the outcome of the login arrives later as the payload of
    // callback cb-1-2.
    const std::u16string reply = Call(2, 4,
                                      "<LoginUser id=\"" + std::string(account) + "\" pw=\"" +
                                          std::string(password) + "\" local=\"1\"/>");
    EXPECT_EQ(OpRet(reply), 1);
    const RecordedCall call = AwaitCallback(before + 1);
    EXPECT_EQ(call.code, u"cb-1-2");
    return call.payload;
  }

  static std::string ReadFile(const std::string& name) {
    std::ifstream in(TestWorkDir() + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteFile(const std::string& name, const std::string& bytes) {
    // trunc makes the written bytes the whole file even when they are shorter than the good copy.
    std::ofstream out(TestWorkDir() + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  static constexpr std::string_view kLoadBody = "/FUNCTION/ReturnValue/LoadNetbarLogin";
};

// The 2/3 reply echoes RetID "save". The store file is named "<id>-<barid>.dat", and one open ware
// section and one open material section, each with id 1, are created. The café is stored in the
// store and in the settings record of cashier01.
TEST_F(ConfigFunctions, SavingTheCafeOpensItsStoreWithOpenSectionsAndRemembersIt) {
  RememberUser();
  const std::u16string reply = Call(2, 3, kSaveNetbar, "save");
  EXPECT_EQ(OpRet(reply), 1);
  EXPECT_EQ(ValueAt(reply, "/FUNCTION/Head/RetID"), "save");
  EXPECT_EQ(DataFiles(), (Strings{"1001-7.dat", "Global.dat"}));
  ASSERT_TRUE(Store().IsOpen());

  // The last column is 1 when beginTime lies within 60 seconds of SQLite's current epoch second,
  // so the section began during this call.
  EXPECT_EQ(RawColumn(StorePath(),
                      "select id || '|' || cashier || '|' || sectionType || '|' || "
                      "bFinish || '|' || (abs(beginTime - strftime('%s')) < 60) "
                      "from tbWareWorkSection"),
            Strings{"1|张三|早班|0|1"});
  EXPECT_EQ(RawColumn(StorePath(), "select id || '|' || bFinish from tbMaterialWorkSection"),
            Strings{"1|0"});
  NetbarInfo stored;
  ASSERT_TRUE(Store().QueryNetbarInfo(stored));
  EXPECT_EQ(U8(stored.netbarid + u"|" + stored.netbarpw + u"|" + stored.netbarname + u"|" +
               stored.barName + u"|" + stored.barID + u"|" + stored.cashier + u"|" +
               stored.currentworksection),
            "1001|secret|星海网吧|一楼吧台|7|张三|早班");

  ActiveNetbarInfo record;
  ASSERT_TRUE(Settings().GetNetbarInfoByUser(u"cashier01", record));
  EXPECT_EQ(U8(record.userid + u"|" + record.id + u"|" + record.pw + u"|" + record.barid + u"|" +
               record.barname + u"|" + record.cashier + u"|" + record.fixedworksection),
            "cashier01|1001|secret|7|一楼吧台|张三|");
  // The settings record points at the store file the set-up opened, which is what a later 2/9 load
  // reopens.
  EXPECT_EQ(record.db, StorePath());
}

// The second save carries a new password, names, cashier and section. Section counts stay at 1 and
// the store's café info keeps 星海网吧 and 张三, while the settings record takes new, 二楼 and 李四.
TEST_F(ConfigFunctions, SavingAgainWhileTheStoreIsOpenOnlyRewritesTheSettingsRecord) {
  ASSERT_EQ(OpRet(Call(2, 3, kSaveNetbar)), 1);
  ASSERT_EQ(OpRet(Call(2, 3,
                       R"(<SaveNetbarLogin id="1001" pw="new" netbarname="新名" barname="二楼" )"
                       R"(barid="7" cashier="李四" currentworksection="晚班"/>)")),
            1);
  EXPECT_EQ(RawInt(StorePath(), "select count(*) from tbWareWorkSection"), 1);
  EXPECT_EQ(RawInt(StorePath(), "select count(*) from tbMaterialWorkSection"), 1);
  NetbarInfo stored;
  ASSERT_TRUE(Store().QueryNetbarInfo(stored));
  EXPECT_EQ(U8(stored.netbarname + u"|" + stored.cashier), "星海网吧|张三");
  ActiveNetbarInfo record;
  ASSERT_TRUE(Settings().GetNetbarInfoByUser(u"", record));
  EXPECT_EQ(U8(record.pw + u"|" + record.barname + u"|" + record.cashier), "new|二楼|李四");
}

// An identity that names no store file in the work directory opens nothing.
TEST_F(ConfigFunctions, SavingRefusesAnIdentityWithoutAUsableStoreName) {
  // Each case must answer 0, leave the store closed and add no .dat file beside Global.dat. The
  // missing-element cases and the cases with an empty id, or with '/' in either id, are all
  // refused.
  struct Case {
    const char* name;
    const char* param;
  } cases[] = {
      {"no SaveNetbarLogin", R"(<Other id="1001" barid="7"/>)"},
      {"no Param", ""},
      {"empty café number", R"(<SaveNetbarLogin id="" barid="7"/>)"},
      {"empty bar id", R"(<SaveNetbarLogin id="1001" barid=""/>)"},
      {"slash in the café number", R"(<SaveNetbarLogin id="../1001" barid="7"/>)"},
      {"slash in the bar id", R"(<SaveNetbarLogin id="1001" barid="7/x"/>)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpRet(Call(2, 3, c.param)), 0) << c.name;
    EXPECT_FALSE(Store().IsOpen()) << c.name;
    EXPECT_EQ(DataFiles(), Strings{"Global.dat"}) << c.name;
  }
  ActiveNetbarInfo record;
  // Its result is not checked; an empty record id shows that no refused case wrote a café record.
  Settings().GetNetbarInfoByUser(u"", record);
  EXPECT_EQ(record.id, u"");
}

// The names only matter for opening a store; with one open the set-up just
// rewrites the café record in the settings.
TEST_F(ConfigFunctions, SavingWhileTheStoreIsOpenWritesTheRecordWhateverTheNames) {
  // The first save opens 1001-7.dat. The cases that 2/3 refuses on a closed store are then written
  // verbatim into the settings, while the store stays open on the same file.
  ASSERT_EQ(OpRet(Call(2, 3, kSaveNetbar)), 1);
  struct Case {
    const char* name;
    const char* param;
    // The expected settings record after that case, as id|barid|cashier.
    const char* record;  // id|barid|cashier
  } cases[] = {
      {"empty café number", R"(<SaveNetbarLogin id="" barid="7" cashier="李四"/>)", "|7|李四"},
      {"slash in the bar id", R"(<SaveNetbarLogin id="1001" barid="7/x" cashier="王五"/>)",
       "1001|7/x|王五"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpRet(Call(2, 3, c.param)), 1) << c.name;
    ActiveNetbarInfo record;
    ASSERT_TRUE(Settings().GetNetbarInfoByUser(u"", record));
    EXPECT_EQ(U8(record.id + u"|" + record.barid + u"|" + record.cashier), c.record) << c.name;
    EXPECT_TRUE(Store().IsOpen()) << c.name;
    EXPECT_EQ(DataFiles(), (Strings{"1001-7.dat", "Global.dat"})) << c.name;
  }
}

// A store whose shifts were all closed gets its next sections from the
// set-up's cashier and section, not from the closed ones.
TEST_F(ConfigFunctions, SavingOpensTheNextSectionsOfAFinishedStoreFromTheParameter) {
  ASSERT_EQ(OpRet(Call(2, 3, kSaveNetbar)), 1);
  // After Restart the store is closed, so the raw updates run with no other connection, and the
  // next save reopens the existing 1001-7.dat rather than creating it.
  Restart();
  // Closing section 1 with nextSectionType 中班 lets the test show that the new section takes 晚班
  // from the parameter. The expected rows are section 1 unchanged and section 2 as 李四|晚班, still
  // open.
  RawExec(StorePath(), "update tbWareWorkSection set bFinish = 1, nextSectionType = '中班'");
  RawExec(StorePath(), "update tbMaterialWorkSection set bFinish = 1");
  ASSERT_EQ(OpRet(Call(2, 3,
                       R"(<SaveNetbarLogin id="1001" pw="secret" netbarname="星海网吧" )"
                       R"(barname="一楼吧台" barid="7" cashier="李四" currentworksection="晚班"/>)")),
            1);
  EXPECT_EQ(RawColumn(StorePath(),
                      "select id || '|' || cashier || '|' || sectionType || '|' || "
                      "ifnull(nextSectionType, '') || '|' || bFinish from tbWareWorkSection "
                      "order by id"),
            (Strings{"1|张三|早班|中班|1", "2|李四|晚班||0"}));
  EXPECT_EQ(RawColumn(StorePath(),
                      "select id || '|' || bFinish from tbMaterialWorkSection order by id"),
            (Strings{"1|1", "2|0"}));
}

// How often the event log says the settings file was found damaged.
size_t DamageEntries() {
  // The entry is matched as the ANSI bytes that TextCodec makes from the message.
  const std::string entry = TextCodec::Utf16ToAnsi(u"设置文件: Global.dat 已损坏");
  size_t found = 0;
  std::error_code ignored;
  // The error_code overload makes a missing LOG directory count as zero entries instead of
  // throwing.
  for (const auto& file : std::filesystem::directory_iterator(TestWorkDir() + "LOG", ignored)) {
    std::ifstream in(file.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searching again from at + 1 counts each occurrence in each file of the log directory.
    for (size_t at = text.find(entry); at != std::string::npos; at = text.find(entry, at + 1)) ++found;
  }
  return found;
}

// A settings file cut by a power cut or garbled on disk is kept aside at the
// next start and the last good one restored, so the remembered cashier still
// logs in offline; before, the start's upgrade wrote into the broken text and
// every login failed from then on.
TEST_F(ConfigFunctions, ADamagedSettingsFileIsRestoredAndTheCashierStillLogsIn) {
  RememberUser();
  ASSERT_EQ(OpRet(Call(2, 3, kSaveNetbar)), 1);
  ASSERT_TRUE(Settings().SetLocalUserInfo(u"cashier01", u"123456"));
  // The fixture's start writes Global.dat itself, so `good` is a file the service produced with
  // the user, café record and offline login in it.
  Restart();  // its own write keeps the file that holds all of the above
  const std::string good = ReadFile("Global.dat");
  // Guards against running the damages on an almost empty file.
  ASSERT_GT(good.size(), 200u);
  const std::vector<SettingsFileDamage> cases = SettingsFileDamages(u"<ActiveNetbar");
  for (const SettingsFileDamage& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string damaged = c.damage(good);
    WriteFile("Global.dat", damaged);
    // Taken before Restart because the log keeps the entries of earlier cases; only the one added
    // by this start should count.
    const size_t noted = DamageEntries();
    Restart();
    // The damaged bytes are kept unchanged in Global.dat.broken beside the restored file.
    EXPECT_EQ(ReadFile("Global.dat.broken"), damaged);
    // The event log's writer thread writes the entry soon after the start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 10 ms for up to 10 s, because the entry is written on another thread after
    // Restart returns.
    while (DamageEntries() == noted && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(DamageEntries(), noted + 1) << "one event-log entry for the damage";
    std::u16string text;
    ASSERT_TRUE(Settings().LoadGlobalConfig(text));
    EXPECT_TRUE(CXmlDoc().Parse(text));
    // The login runs against the restored settings; ret="1" and netbarid="1001" show that the café
    // record came back with the login data.
    const std::u16string payload = LoginOffline("cashier01", "123456");
    EXPECT_NE(payload.find(u"ret=\"1\""), std::u16string::npos) << U8(payload);
    EXPECT_NE(payload.find(u"netbarid=\"1001\""), std::u16string::npos) << U8(payload);
  }
}

// After a restart the store is closed. A 2/9 load for cashier01 reopens it from the settings
// record, replies with the saved identity in a LoadNetbarLogin body and echoes RetID "load".
TEST_F(ConfigFunctions, LoadingAfterARestartOpensTheRememberedStore) {
  RememberUser();
  ASSERT_EQ(OpRet(Call(2, 3, kSaveNetbar)), 1);
  Restart();
  ASSERT_FALSE(Store().IsOpen());
  const std::u16string reply = Call(2, 9, R"(<LoadNetbarLogin userid="cashier01"/>)", "load");
  EXPECT_EQ(OpRet(reply), 1);
  EXPECT_NE(
      reply.find(U16(R"(<LoadNetbarLogin id="1001" pw="secret" netbarname="星海网吧" )"
                     R"(barname="一楼吧台" barid="7" cashier="张三" currentworksection="早班"/>)")),
      std::u16string::npos);
  EXPECT_TRUE(Store().IsOpen());
  // A 1/0 call answers 1 once the load has reopened the store.
  EXPECT_EQ(OpRet(Call(1, 0)), 1);
}

TEST_F(ConfigFunctions, LoadingWhileTheStoreIsOpenAnswersFromIt) {
  ASSERT_EQ(OpRet(Call(2, 3, kSaveNetbar)), 1);
  // The empty userid matches the settings record written without RememberUser; the reply is
  // checked against the café saved in the store.
  const std::u16string reply = Call(2, 9, R"(<LoadNetbarLogin userid=""/>)");
  EXPECT_EQ(OpRet(reply), 1);
  EXPECT_EQ(AttrsAt(reply, kLoadBody, {"id", "barid", "cashier"}), "1001|7|张三");
}

// For a user without a record, 2/9 answers 0 with no body, leaves the store closed and creates no
// file.
TEST_F(ConfigFunctions, LoadingForAUserWithoutACafeRecordOpensNothing) {
  RememberUser();
  ASSERT_EQ(OpRet(Call(2, 3, kSaveNetbar)), 1);
  Restart();
  const std::u16string reply = Call(2, 9, R"(<LoadNetbarLogin userid="stranger"/>)");
  EXPECT_EQ(OpRet(reply), 0);
  EXPECT_FALSE(HasElement(reply, kLoadBody));
  EXPECT_FALSE(Store().IsOpen());
  EXPECT_EQ(DataFiles(), (Strings{"1001-7.dat", "Global.dat"}));
}

TEST_F(ConfigFunctions, LoadingWithoutActiveNetbarAnswersZeroWithoutABody) {
  // Removing the whole ActiveNetbar element leaves 2/9 nothing to load, so it answers 0 without a
  // LoadNetbarLogin body.
  EditSettings(u"/Config/ActiveNetbar", [](CXmlDoc& doc) { doc.Remove(); });
  const std::u16string reply = Call(2, 9, R"(<LoadNetbarLogin userid=""/>)");
  EXPECT_EQ(OpRet(reply), 0);
  EXPECT_FALSE(HasElement(reply, kLoadBody));
  EXPECT_FALSE(Store().IsOpen());
}

// For 11, just past the family's end, and for -1, the reply is an empty string rather than an
// envelope; OpRet on that reply would give -1.
TEST_F(ConfigFunctions, UnknownSubIdsAnswerNothing) {
  // The family ends at 10, the test page.
  for (int subId : {11, -1}) EXPECT_EQ(Call(2, subId), u"") << subId;
}

}  // namespace

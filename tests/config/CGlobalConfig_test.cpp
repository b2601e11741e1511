/*
 * Checks CGlobalConfig against its settings file "Global.dat" in a folder the ConfigTestDir
 * fixture provides. Each step builds a fresh CGlobalConfig on that folder through Settings().
 * Documents are planted with GlobalDatFile::Write or raw bytes, and the result is read back
 * through LoadGlobalConfig and parsed with CXmlDoc. The tests cover the default document and
 * upgrades at start, the login-history merge on save, and per-user netbar and offline login
 * records. They also cover failures without a file or section, backup and temporary-file handling,
 * recovery from a damaged file, concurrent writers, and the database path.
 */
#include "config/CGlobalConfig.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "common/TestText.h"
#include "config/ConfigTestDir.h"
#include "common/SettingsFileDamage.h"
#include "config/GlobalDatFile.h"
#include "support/CLogMgr.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"
#include "support/TextCodec.h"

namespace {

namespace fs = std::filesystem;

using Items = std::vector<std::pair<std::string, std::string>>;

// Dir(), PathOf(), WriteBytes(), ReadBytes() and CrLfLines() used below come from ConfigTestDir.
class CGlobalConfigTest : public ConfigTestDir {
protected:
  // A new object on every call, so each step goes to the file again instead of to anything an
  // earlier object held.
  CGlobalConfig Settings() const { return CGlobalConfig(Dir()); }

  // Writes a document as another build (or the page) left it, unmerged.
  void WriteRaw(const std::u16string& text) const {
    // Goes around SaveGlobalConfig, so no login-history merge or other change touches the text.
    // ASSERT_TRUE in a void helper only returns from the helper; the calling test carries on.
    ASSERT_TRUE(GlobalDatFile::Write(Settings().FilePath(), text));
  }
  std::u16string Text() const {
    std::u16string text;
    // EXPECT rather than ASSERT because the helper returns a value. On failure it gives empty
    // text, which the caller's own checks then fail on.
    EXPECT_TRUE(Settings().LoadGlobalConfig(text));
    return text;
  }
  // An attribute of the first element at `path`; "<absent>" when the
  // element is missing.
  std::string Attr(const char16_t* path, const char16_t* name) const {
    CXmlDoc doc(Text());
    // "<absent>" tells a missing element apart from a present element with an empty or missing
    // attribute (see the Extra check after LocalLoginIsAddedWhenMissing's write).
    if (!doc.Find(path)) return "<absent>";
    return U8(doc.GetAttr(name));
  }
  Items ChildrenIdPw(const char16_t* parentPath, const char16_t* child) const {
    CXmlDoc doc(Text());
    Items items;
    // Enter moves inside the found element. Each later Find steps to the next sibling with the
    // child name, so the loop collects every such child in document order and ends after the last
    // one.
    if (!doc.Find(parentPath) || !doc.Enter()) return items;
    while (doc.Find(child)) items.emplace_back(U8(doc.GetAttr(u"id")), U8(doc.GetAttr(u"pw")));
    return items;
  }
};

// The document every start builds when there is no settings file yet.
TEST_F(CGlobalConfigTest, FirstStartWritesTheDefaultDocument) {
  // The same default document must come from both a missing file and a zero-byte file.
  for (bool emptyFile : {false, true}) {
    SCOPED_TRACE(emptyFile ? "empty file" : "no file");
    // The first pass created the file, so it is removed before each pass.
    fs::remove(PathOf("Global.dat"));
    if (emptyFile) WriteBytes("Global.dat", "");
    // The '?' and '&' in the URL check that the attribute comes back unescaped, exactly as given.
    ASSERT_TRUE(Settings().InitGlobalConfig(u"http://h/pw?a=1&b=2"));

    const std::u16string text = Text();
    // `last` holds the previous tag's position plus one, so `at + 1 > last` means the tag lies
    // after the previous one. Example: "<Config>" at 0 sets last to 1, and "<Sytem " at 10 passes
    // since 11 > 1.
    size_t last = 0;
    for (const char16_t* tag : {u"<Config>", u"<Sytem ", u"<User ", u"<LoginHistory",
                                u"<LocalLogin", u"<ActiveNetbar ", u"<Pos ", u"<XiaoPiaoPrint ",
                                u"<BuGanJiaoPrint ", u"<JiaoJieBanPrint ", u"<PanDianPrint "}) {
      size_t at = text.find(tag);
      ASSERT_NE(at, std::u16string::npos) << U8(tag);
      EXPECT_GT(at + 1, last) << U8(tag) << " out of order";
      last = at + 1;
    }
    EXPECT_EQ(Attr(u"/Config/Sytem", u"modifyPwURL"), "http://h/pw?a=1&b=2");
    EXPECT_EQ(Attr(u"/Config/Sytem", u"version"), U8(Helpers::CoreVersionText()));
    // Looked for in the raw text, since only that shows the attribute is present with an empty
    // value.
    EXPECT_NE(text.find(u"worksectionlist=\"\""), std::u16string::npos);
    EXPECT_EQ(Attr(u"/Config/User", u"savepw"), "0");
    EXPECT_TRUE(ChildrenIdPw(u"/Config/User/LoginHistory", u"Item").empty());
    // No Item element anywhere, not only none inside LoginHistory.
    EXPECT_EQ(text.find(u"<Item"), std::u16string::npos);

    XiaoPiaoPrintInfo receipt;
    // Preset to 7 so that reading 0 proves the reader overwrote the field from the file.
    receipt.Number = 7;
    ASSERT_TRUE(Settings().GetXiaoPiaoPrint(receipt));
    EXPECT_EQ(receipt.Number, 0);
    EXPECT_EQ(receipt.FontSize, 9);
    EXPECT_FALSE(receipt.Enable);
    JiaoJieBanPrintInfo sheet;
    ASSERT_TRUE(Settings().GetJiaoJieBanPrint(sheet));
    EXPECT_EQ(sheet.FontSize, 9);
    PanDianPrintInfo count;
    count.PrinterPaperType = u"x";
    ASSERT_TRUE(Settings().GetPanDianPrint(count));
    EXPECT_EQ(count.PrinterPaperType, u"");
    // Both fields preset to 5, so zeros can only come from the file.
    SystemModeInfo modes{5, 5};
    ASSERT_TRUE(Settings().GetSystemMode(modes));
    EXPECT_EQ(modes.barmode, 0);
    EXPECT_EQ(modes.finishworksectionmode, 0);
  }
}

TEST_F(CGlobalConfigTest, StartUpgradesOlderFilesAndKeepsUnknownContent) {
  // An older document with CRLF lines: it has no LocalLogin, PanDianPrint or other newer sections,
  // but it carries a foreign attribute and an unknown Extra element.
  WriteRaw(CrLfLines({
      "<Config>",
      "<Sytem modifyPwURL=\"old\" version=\"0.9\" barmode=\"3\" finishworksectionmode=\"1\" "
      "custom='keep'/>",
      "<User id=\"u\" pw=\"p\" savepw=\"1\">",
      "<LoginHistory>",
      "<Item id=\"u\" pw=\"p\"/>",
      "</LoginHistory>",
      "</User>",
      "<ActiveNetbar id=\"n\" pw=\"np\" db=\"d\"/>",
      "<Extra a=\"1\"><Inner>v</Inner></Extra>",
      "<XiaoPiaoPrint Enable=\"1\" FontSize=\"12\" Number=\"2\" Printer=\"P1\"/>",
      "</Config>",
  }));
  // The start upgrades the file in place with a new password URL.
  ASSERT_TRUE(Settings().InitGlobalConfig(u"new-pw"));

  EXPECT_EQ(Attr(u"/Config/Sytem", u"modifyPwURL"), "new-pw");
  EXPECT_EQ(Attr(u"/Config/Sytem", u"version"), U8(Helpers::CoreVersionText()));
  // barmode is reset from 3 to 0 while finishworksectionmode keeps its 1.
  EXPECT_EQ(Attr(u"/Config/Sytem", u"barmode"), "0");
  EXPECT_EQ(Attr(u"/Config/Sytem", u"finishworksectionmode"), "1");
  EXPECT_EQ(Attr(u"/Config/Sytem", u"custom"), "keep");
  EXPECT_NE(Text().find(u"worksectionlist=\"\""), std::u16string::npos);
  // LocalLogin was added, with an empty id.
  EXPECT_EQ(Attr(u"/Config/LocalLogin", u"id"), "");
  EXPECT_EQ(Attr(u"/Config/PanDianPrint", u"Printer"), "");
  // An added PanDianPrint gets an empty printer and this default paper type.
  EXPECT_EQ(Attr(u"/Config/PanDianPrint", u"PrinterPaperType"), "58mm热敏纸");
  EXPECT_EQ(Attr(u"/Config/Extra", u"a"), "1");
  // The unknown element stays verbatim, nested text included.
  EXPECT_NE(Text().find(u"<Extra a=\"1\"><Inner>v</Inner></Extra>"), std::u16string::npos);
  // Existing values in an existing section (Number="2") survive the upgrade.
  EXPECT_EQ(Attr(u"/Config/XiaoPiaoPrint", u"Number"), "2");
  EXPECT_EQ(Attr(u"/Config/ActiveNetbar", u"pw"), "np");
  EXPECT_EQ(ChildrenIdPw(u"/Config/User/LoginHistory", u"Item"), (Items{{"u", "p"}}));

  // A second start changes nothing more: nothing is added twice.
  const std::u16string once = Text();
  ASSERT_TRUE(Settings().InitGlobalConfig(u"new-pw"));
  EXPECT_EQ(Text(), once);
}

TEST_F(CGlobalConfigTest, StartKeepsPresentValuesAndResetsOnlyBarMode) {
  ASSERT_TRUE(Settings().InitGlobalConfig(u"pw"));
  CXmlDoc doc(Text());
  ASSERT_TRUE(doc.Find(u"/Config/PanDianPrint"));
  // Edited the way the page would edit it, then saved through SaveGlobalConfig.
  doc.SetAttr(u"Printer", u"Counter");
  doc.SetAttr(u"PrinterPaperType", u"A4纸");
  std::u16string text = doc.GetText();
  ASSERT_TRUE(Settings().SaveGlobalConfig(text));
  ASSERT_TRUE(Settings().SetWorkSectionList(u"早班,中班,晚班"));
  ASSERT_TRUE(Settings().SetSystemMode(2, 1));

  ASSERT_TRUE(Settings().InitGlobalConfig(u"pw"));
  PanDianPrintInfo count;
  ASSERT_TRUE(Settings().GetPanDianPrint(count));
  EXPECT_EQ(count.Printer, u"Counter");
  // The stored "A4纸" is expected to read back equal to kPaperA4; a start does not replace it with
  // the default paper type.
  EXPECT_EQ(count.PrinterPaperType, CGlobalConfig::kPaperA4);
  EXPECT_EQ(Attr(u"/Config/Sytem", u"worksectionlist"), "早班,中班,晚班");
  SystemModeInfo modes;
  ASSERT_TRUE(Settings().GetSystemMode(modes));
  // Only barmode is reset by the start; the finish mode set to 1 above survives.
  EXPECT_EQ(modes.barmode, 0);
  EXPECT_EQ(modes.finishworksectionmode, 1);
}

// Builds a Config holding one User and, unless `history` is nullptr, a LoginHistory with the given
// Item lines. A Pos element follows so each case can check that the rest of the document survives
// the merge.
std::u16string UserDocument(const std::string& userAttrs, const char* history) {
  std::string text = "<Config>\r\n<User " + userAttrs + ">\r\n";
  if (history != nullptr)
    text += std::string("<LoginHistory>\r\n") + history + "</LoginHistory>\r\n";
  return U16(text + "</User>\r\n<Pos type=\"0\" com=\"\"/>\r\n</Config>\r\n");
}

// The cases show the rule. With savepw "1" or "2" the user's id and password go into the history;
// with "0", "" or "no" that user is left out or removed. Items end sorted by id, and for a
// repeated id the later one wins.
TEST_F(CGlobalConfigTest, SaveMergesTheLoginHistory) {
  struct Case {
    const char* name;
    std::string user;
    const char* history;  // nullptr: no LoginHistory element
    Items expected;
  };
  // Ordinal case: "B" (0x42) < "a" (0x61) < "中" (0x4E2D), compared as UTF-16 code units.
  const Case cases[] = {
      {"saved user joins in id order",
       "id=\"b\" pw=\"pb\" savepw=\"1\"",
       "<Item id=\"c\" pw=\"pc\"/>\r\n<Item id=\"a\" pw=\"pa\"/>\r\n",
       {{"a", "pa"}, {"b", "pb"}, {"c", "pc"}}},
      {"user without the flag is dropped",
       "id=\"b\" pw=\"pb\" savepw=\"0\"",
       "<Item id=\"a\" pw=\"pa\"/>\r\n<Item id=\"b\" pw=\"pb\"/>\r\n<Item id=\"c\" pw=\"pc\"/>\r\n",
       {{"a", "pa"}, {"c", "pc"}}},
      {"saved user's password replaces the old one",
       "id=\"a\" pw=\"new\" savepw=\"2\"",
       "<Item id=\"a\" pw=\"old\"/>\r\n",
       {{"a", "new"}}},
      {"later duplicate wins",
       "id=\"y\" pw=\"\" savepw=\"\"",
       "<Item id=\"x\" pw=\"1\"/>\r\n<Item id=\"x\" pw=\"2\"/>\r\n",
       {{"x", "2"}}},
      {"ordinal order of UTF-16 units",
       "id=\"z\" savepw=\"no\"",
       "<Item id=\"中\" pw=\"1\"/>\r\n<Item id=\"a\" pw=\"2\"/>\r\n<Item id=\"B\" pw=\"3\"/>\r\n",
       {{"B", "3"}, {"a", "2"}, {"中", "1"}}},
      {"missing history is created",
       "id=\"u\" pw=\"p&amp;q\" savepw=\"1\"",
       nullptr,
       {{"u", "p&q"}}},
      {"unknown children of the history stay",
       "id=\"b\" pw=\"pb\" savepw=\"1\"",
       "<Note n=\"1\"/>\r\n<Item id=\"a\" pw=\"pa\"/>\r\n",
       {{"a", "pa"}, {"b", "pb"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = UserDocument(c.user, c.history);
    // SaveGlobalConfig takes the text by reference and hands back the merged document. The next
    // line checks that this is exactly what landed in the file.
    ASSERT_TRUE(Settings().SaveGlobalConfig(text));
    EXPECT_EQ(Text(), text);
    // "missing history is created" also shows that "&amp;" in the user's pw is stored as the plain
    // "&" in the new Item.
    EXPECT_EQ(ChildrenIdPw(u"/Config/User/LoginHistory", u"Item"), c.expected);
    EXPECT_EQ(Attr(u"/Config/Pos", u"type"), "0");
  }
  // After the loop the file holds the last case's document, where the Note child must still be
  // there.
  EXPECT_EQ(Attr(u"/Config/User/LoginHistory/Note", u"n"), "1");
}

// Documents the merge cannot work on: an unclosed LoginHistory, no User, a root other than Config,
// and empty text. Each is saved byte for byte, and the argument is left as it was.
TEST_F(CGlobalConfigTest, SaveWritesUnmergeableTextAsItCame) {
  const std::u16string texts[] = {
      u"<Config><User id=\"a\" savepw=\"1\"><LoginHistory></Config>",
      u"<Config><Pos type=\"1\"/></Config>",
      u"<Other><User id=\"a\" savepw=\"1\"/></Other>",
      u"",
  };
  for (const auto& original : texts) {
    SCOPED_TRACE(U8(original));
    std::u16string text = original;
    ASSERT_TRUE(Settings().SaveGlobalConfig(text));
    EXPECT_EQ(text, original);
    EXPECT_EQ(Text(), original);
  }
}

// Records are keyed by userid case-sensitively, and only the first record of a user is read or
// replaced; "U1" is a different user.
TEST_F(CGlobalConfigTest, NetbarRecordsFollowTheFirstEntryOfAUser) {
  WriteRaw(CrLfLines({
      "<Config>",
      "<ActiveNetbar id=\"\" pw=\"\" db=\"\">",
      "<anb_info userid=\"u1\" id=\"first\" pw=\"1\" db=\"d1\" barid=\"b1\" barname=\"n1\" "
      "fixedworksection=\"早班\" cashier=\"c1\"/>",
      "<anb_info userid=\"u1\" id=\"second\"/>",
      "<anb_info userid=\"U1\" id=\"upper\"/>",
      "</ActiveNetbar>",
      "</Config>",
  }));
  ActiveNetbarInfo found;
  ASSERT_TRUE(Settings().GetNetbarInfoByUser(u"u1", found));
  EXPECT_EQ(found.id, u"first");
  EXPECT_EQ(found.fixedworksection, u"早班");

  // Fields in declaration order, as the tie below lists them: userid, id, pw, barid, barname, db,
  // fixedworksection, cashier. The quote in pw checks escaping.
  const ActiveNetbarInfo update{u"u1", u"new", u"p\"w", u"b9", u"吧台", u"/x/12-3.dat", u"", u"c9"};
  ASSERT_TRUE(Settings().SetActiveNetbar(update));
  // The first u1 record is replaced in place, and the later "second" and "upper" records keep
  // their position and values.
  EXPECT_EQ(ChildrenIdPw(u"/Config/ActiveNetbar", u"anb_info"),
            (Items{{"new", "p\"w"}, {"second", ""}, {"upper", ""}}));
  ActiveNetbarInfo read;
  ASSERT_TRUE(Settings().GetNetbarInfoByUser(u"u1", read));
  EXPECT_EQ(read.id, u"new");
  EXPECT_EQ(read.barname, u"吧台");
  // The empty fixedworksection of the update overwrites "早班" instead of keeping it.
  EXPECT_EQ(read.fixedworksection, u"");
  EXPECT_EQ(read.cashier, u"c9");

  // The record of a user without an entry is appended after the last one.
  const ActiveNetbarInfo other{u"u2", u"12", u"pw", u"3", u"bar", u"db", u"晚班", u"c"};
  // u2 has no record yet, so one is appended after the last record.
  ASSERT_TRUE(Settings().SetActiveNetbar(other));
  EXPECT_EQ(ChildrenIdPw(u"/Config/ActiveNetbar", u"anb_info").back(),
            (Items::value_type{"12", "pw"}));
  ActiveNetbarInfo second;
  ASSERT_TRUE(Settings().GetNetbarInfoByUser(u"u2", second));
  EXPECT_EQ(std::tie(second.userid, second.id, second.pw, second.barid, second.barname, second.db,
                     second.fixedworksection, second.cashier),
            std::tie(other.userid, other.id, other.pw, other.barid, other.barname, other.db,
                     other.fixedworksection, other.cashier));

  // `ActiveNetbar` itself holds the last record, without the two fields the
  // page alone puts there.
  ActiveNetbarInfo active;
  // Preset so that the empty result proves the reader cleared it.
  active.cashier = u"stale";
  ASSERT_TRUE(Settings().GetActiveNetbar(active));
  EXPECT_EQ(active.userid, u"u2");
  EXPECT_EQ(active.db, u"db");
  // Both page-only fields come back empty even though the last update carried "晚班" and "c".
  EXPECT_EQ(active.fixedworksection, u"");
  EXPECT_EQ(active.cashier, u"");

  ActiveNetbarInfo untouched;
  untouched.id = u"keep";
  // An unknown user still returns true but leaves every field of the output as it was.
  ASSERT_TRUE(Settings().GetNetbarInfoByUser(u"nobody", untouched));
  EXPECT_EQ(untouched.id, u"keep");
}

TEST_F(CGlobalConfigTest, OfflineCredentialsRoundTrip) {
  // A document without LocalLogin: the first read fails, and the first write adds the section (see
  // LocalLoginIsAddedWhenMissing).
  WriteRaw(u"<Config>\r\n<Sytem barmode=\"0\"/>\r\n</Config>\r\n");
  std::u16string pw = u"keep";
  // The failing read must leave `pw` as it was, here "keep".
  EXPECT_FALSE(Settings().GetLocalUserInfo(u"a", pw));
  ASSERT_TRUE(Settings().SetLocalUserInfo(u"a", u"1"));
  ASSERT_TRUE(Settings().SetLocalUserInfo(u"b", U16("密码&<\"'")));
  // A repeated id replaces the password of its entry in place, so the order stays a, b.
  ASSERT_TRUE(Settings().SetLocalUserInfo(u"a", u"2"));
  EXPECT_EQ(ChildrenIdPw(u"/Config/LocalLogin", u"LocalUserInfo"),
            (Items{{"a", "2"}, {"b", "密码&<\"'"}}));
  ASSERT_TRUE(Settings().GetLocalUserInfo(u"b", pw));
  EXPECT_EQ(pw, U16("密码&<\"'"));
  pw = u"keep";
  // Ids are matched case-sensitively, and a miss leaves `pw` alone.
  EXPECT_FALSE(Settings().GetLocalUserInfo(u"A", pw));
  EXPECT_EQ(pw, u"keep");
}

TEST_F(CGlobalConfigTest, ModesAndWorkSectionListRoundTrip) {
  ASSERT_TRUE(Settings().InitGlobalConfig(u""));
  // Negative and large values must round-trip unchanged, so the modes are stored as integers
  // without clamping.
  for (auto [bar, finish] : {std::pair{2, 1}, std::pair{0, 0}, std::pair{-5, 123456}}) {
    ASSERT_TRUE(Settings().SetSystemMode(bar, finish));
    SystemModeInfo modes;
    ASSERT_TRUE(Settings().GetSystemMode(modes));
    EXPECT_EQ(modes.barmode, bar);
    EXPECT_EQ(modes.finishworksectionmode, finish);
  }
  // Quotes and '&' in the list must come back unescaped.
  ASSERT_TRUE(Settings().SetWorkSectionList(u"早班,中班,\"夜\"&班"));
  EXPECT_EQ(Attr(u"/Config/Sytem", u"worksectionlist"), "早班,中班,\"夜\"&班");
}

// Sections the page writes, read back through their readers: texts with
// markup characters, numbers, flags and numbers that are no numbers.
TEST_F(CGlobalConfigTest, PageWrittenSectionsReadBack) {
  // The sections are set through CXmlDoc and saved as the page would, then read back through the
  // typed readers.
  ASSERT_TRUE(Settings().InitGlobalConfig(u""));
  CXmlDoc doc(Text());
  auto set = [&doc](const char16_t* path,
                    std::vector<std::pair<const char16_t*, std::string>> attrs) {
    ASSERT_TRUE(doc.Find(path));
    for (const auto& [name, value] : attrs) doc.SetAttr(name, U16(value));
  };
  set(u"/Config/XiaoPiaoPrint", {{u"Enable", "2"},
                                 {u"AutoPrint", "0"},
                                 {u"Number", "3"},
                                 {u"title", "欢迎 <光临> & \"再见\""},
                                 {u"tail", "'尾'"},
                                 {u"FontSize", "11pt"},
                                 {u"Printer", "Receipt 1"},
                                 {u"PrinterPaperType", "80mm热敏纸"}});
  set(u"/Config/BuGanJiaoPrint", {{u"Enable", "1"}, {u"FontSize", "abc"}, {u"Printer", "Label"}});
  set(u"/Config/JiaoJieBanPrint", {{u"Enable", "0"},
                                   {u"PrintWareList", "1"},
                                   {u"FontSize", " 14"},
                                   {u"Printer", "Office"},
                                   {u"PrinterPaperType", "A4纸"}});
  set(u"/Config/Pos", {{u"type", "1"}, {u"com", "/dev/ttyUSB0"}});
  set(u"/Config/User", {{u"id", "收银员"}, {u"pw", "p&w"}});
  std::u16string text = doc.GetText();
  ASSERT_TRUE(Settings().SaveGlobalConfig(text));

  // From the values set above: Enable "2" reads as true and "0" as false. FontSize "11pt" gives
  // 11, " 14" gives 14 and "abc" gives 0. Markup characters in title and tail come back as
  // written.
  XiaoPiaoPrintInfo receipt;
  ASSERT_TRUE(Settings().GetXiaoPiaoPrint(receipt));
  EXPECT_TRUE(receipt.Enable);
  EXPECT_FALSE(receipt.AutoPrint);
  EXPECT_EQ(receipt.Number, 3);
  EXPECT_EQ(U8(receipt.title), "欢迎 <光临> & \"再见\"");
  EXPECT_EQ(U8(receipt.tail), "'尾'");
  EXPECT_EQ(receipt.FontSize, 11);
  EXPECT_EQ(receipt.Printer, u"Receipt 1");
  EXPECT_EQ(receipt.PrinterPaperType, CGlobalConfig::kPaper80);
  BuGanJiaoPrintInfo label;
  ASSERT_TRUE(Settings().GetBuGanJiaoPrint(label));
  EXPECT_TRUE(label.Enable);
  EXPECT_EQ(label.FontSize, 0);
  EXPECT_EQ(label.Printer, u"Label");
  JiaoJieBanPrintInfo sheet;
  ASSERT_TRUE(Settings().GetJiaoJieBanPrint(sheet));
  EXPECT_FALSE(sheet.Enable);
  EXPECT_TRUE(sheet.PrintWareList);
  EXPECT_EQ(sheet.FontSize, 14);
  EXPECT_EQ(sheet.PrinterPaperType, CGlobalConfig::kPaperA4);
  PosConfigInfo pos;
  ASSERT_TRUE(Settings().GetPosConfig(pos));
  EXPECT_EQ(pos.type, 1);
  EXPECT_EQ(pos.com, u"/dev/ttyUSB0");
  UserInfo user;
  ASSERT_TRUE(Settings().GetUserInfo(user));
  EXPECT_EQ(U8(user.id), "收银员");
  EXPECT_EQ(user.pw, u"p&w");
}

// Each case returns true if the call succeeded or changed its output, so EXPECT_FALSE checks both
// that the call fails and that the output stays untouched. Each case runs twice, once without a
// file and once on a Config root that lacks the section.
TEST_F(CGlobalConfigTest, ReadersAndWritersFailWithoutFileOrSection) {
  struct Case {
    const char* name;
    std::function<bool(CGlobalConfig&)> call;
  };
  const Case cases[] = {
      {"GetXiaoPiaoPrint",
       [](CGlobalConfig& s) {
         XiaoPiaoPrintInfo r;
         r.Printer = u"keep";
         return s.GetXiaoPiaoPrint(r) || r.Printer != u"keep";
       }},
      {"GetBuGanJiaoPrint",
       [](CGlobalConfig& s) {
         BuGanJiaoPrintInfo r{true, 4, u"keep"};
         return s.GetBuGanJiaoPrint(r) || r.Printer != u"keep" || r.FontSize != 4;
       }},
      {"GetJiaoJieBanPrint",
       [](CGlobalConfig& s) {
         JiaoJieBanPrintInfo r;
         r.FontSize = 4;
         return s.GetJiaoJieBanPrint(r) || r.FontSize != 4;
       }},
      {"GetPanDianPrint",
       [](CGlobalConfig& s) {
         PanDianPrintInfo r{u"keep", u"keep"};
         return s.GetPanDianPrint(r) || r.Printer != u"keep";
       }},
      {"GetPosConfig",
       [](CGlobalConfig& s) {
         PosConfigInfo r{3, u"keep"};
         return s.GetPosConfig(r) || r.type != 3;
       }},
      {"GetUserInfo",
       [](CGlobalConfig& s) {
         UserInfo r{u"keep", u"keep"};
         return s.GetUserInfo(r) || r.id != u"keep";
       }},
      {"GetSystemMode",
       [](CGlobalConfig& s) {
         SystemModeInfo r{4, 4};
         return s.GetSystemMode(r) || r.barmode != 4;
       }},
      {"GetActiveNetbar",
       [](CGlobalConfig& s) {
         ActiveNetbarInfo r;
         r.id = u"keep";
         return s.GetActiveNetbar(r) || r.id != u"keep";
       }},
      {"GetNetbarInfoByUser",
       [](CGlobalConfig& s) {
         ActiveNetbarInfo r;
         // An empty user id; no record could match anyway.
         return s.GetNetbarInfoByUser(u"", r);
       }},
      {"GetLocalUserInfo",
       [](CGlobalConfig& s) {
         std::u16string pw;
         return s.GetLocalUserInfo(u"", pw);
       }},
      {"SetActiveNetbar", [](CGlobalConfig& s) { return s.SetActiveNetbar({}); }},
      {"SetSystemMode", [](CGlobalConfig& s) { return s.SetSystemMode(1, 1); }},
      {"SetWorkSectionList", [](CGlobalConfig& s) { return s.SetWorkSectionList(u"a"); }},
  };
  const std::u16string withoutSections = u"<Config>\r\n<Extra/>\r\n</Config>\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(PathOf("Global.dat"));
    // The same object serves both runs, so it must not keep anything from the first one.
    CGlobalConfig settings = Settings();
    EXPECT_FALSE(c.call(settings)) << "no file";
    // A failing call must not create the file.
    EXPECT_FALSE(fs::exists(PathOf("Global.dat")));
    WriteRaw(withoutSections);
    EXPECT_FALSE(c.call(settings)) << "no section";
    // Nor may it rewrite a file it could not use.
    EXPECT_EQ(Text(), withoutSections);
  }
  std::u16string text = u"keep";
  fs::remove(PathOf("Global.dat"));
  // Loading without a file fails and leaves the text argument untouched.
  EXPECT_FALSE(Settings().LoadGlobalConfig(text));
  EXPECT_EQ(text, u"keep");
  // SetLocalUserInfo refuses both a missing file and a root other than Config; only under Config
  // is a missing LocalLogin added.
  EXPECT_FALSE(Settings().SetLocalUserInfo(u"a", u"b"));
  WriteRaw(u"<Other/>");
  EXPECT_FALSE(Settings().SetLocalUserInfo(u"a", u"b"));
}

TEST_F(CGlobalConfigTest, LocalLoginIsAddedWhenMissing) {
  WriteRaw(u"<Config>\r\n<Extra/>\r\n</Config>\r\n");
  ASSERT_TRUE(Settings().SetLocalUserInfo(u"a", u"1"));
  EXPECT_EQ(ChildrenIdPw(u"/Config/LocalLogin", u"LocalUserInfo"), (Items{{"a", "1"}}));
  // "" rather than "<absent>": Extra survived the write.
  EXPECT_EQ(Attr(u"/Config/Extra", u"x"), "");
}

// A crash of an earlier write left its temporary file behind; the settings
// stay readable and the next change goes through.
TEST_F(CGlobalConfigTest, StrayTemporaryFileDoesNotDisturb) {
  ASSERT_TRUE(Settings().InitGlobalConfig(u""));
  ASSERT_TRUE(Settings().SetSystemMode(1, 1));
  // The path a write stages its bytes in. A cut encoded fragment there stands for a write that
  // died before renaming.
  const std::string tmp = GlobalDatFile::TempPath(Settings().FilePath());
  WriteBytes(fs::path(tmp).filename().string(),
             GlobalDatFile::Encode(u"<Config><Sytem barm").substr(0, 9));
  SystemModeInfo modes;
  // Reading goes to Global.dat and ignores the fragment.
  ASSERT_TRUE(Settings().GetSystemMode(modes));
  EXPECT_EQ(modes.barmode, 1);
  ASSERT_TRUE(Settings().SetSystemMode(2, 2));
  ASSERT_TRUE(Settings().GetSystemMode(modes));
  EXPECT_EQ(modes.barmode, 2);
  // The next successful write takes over the temporary path, and nothing is left there once it has
  // renamed.
  EXPECT_FALSE(fs::exists(tmp));
}

// Without one lock over each read-modify-write, a change made between
// another writer's read and its write back would be lost.
TEST_F(CGlobalConfigTest, ConcurrentWritersLoseNoUpdate) {
  ASSERT_TRUE(Settings().InitGlobalConfig(u""));
  constexpr int kPerThread = 40;
  // Each thread builds its own CGlobalConfig, so any sharing happens only through the file.
  auto writer = [this](const std::string& prefix) {
    CGlobalConfig settings = Settings();
    for (int i = 0; i < kPerThread; ++i) {
      EXPECT_TRUE(settings.SetLocalUserInfo(U16(prefix + std::to_string(i)), u"pw"));
    }
  };
  std::thread first(writer, "a");
  std::thread second(writer, "b");
  first.join();
  second.join();
  Items entries = ChildrenIdPw(u"/Config/LocalLogin", u"LocalUserInfo");
  // 2 × 40 = 80 distinct ids; any update lost between one writer's read and its write would show
  // up as fewer entries.
  EXPECT_EQ(entries.size(), 2u * kPerThread);
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kPerThread; ++i) {
      std::string id = prefix + std::to_string(i);
      EXPECT_NE(std::find(entries.begin(), entries.end(), Items::value_type{id, "pw"}),
                entries.end())
          << id;
    }
  }
}

TEST_F(CGlobalConfigTest, EveryWriteKeepsThePreviousGoodFileAsBackup) {
  ASSERT_TRUE(Settings().InitGlobalConfig(u"pw"));
  // The first write had no earlier file, so it leaves no backup.
  EXPECT_FALSE(fs::exists(PathOf("Global.dat.bak")));  // there was nothing before
  const std::string first = ReadBytes("Global.dat");
  // Every write moves the file it replaces into Global.dat.bak, one generation deep.
  ASSERT_TRUE(Settings().SetSystemMode(1, 1));
  EXPECT_EQ(ReadBytes("Global.dat.bak"), first);
  const std::string second = ReadBytes("Global.dat");
  ASSERT_TRUE(Settings().SetLocalUserInfo(u"a", u"1"));
  EXPECT_EQ(ReadBytes("Global.dat.bak"), second);

  // The page's text is written as it came even when it is cut; the file it
  // replaced is the backup, and replacing the cut one keeps that backup.
  const std::string lastGood = ReadBytes("Global.dat");
  std::u16string cut = u"<Config>\r\n<User id=\"a\" pw=";
  // A cut document is not mergeable, so it is written as it came; the good file it replaced
  // becomes the backup.
  ASSERT_TRUE(Settings().SaveGlobalConfig(cut));
  EXPECT_EQ(ReadBytes("Global.dat.bak"), lastGood);
  // Replacing the cut file again must keep the last good backup instead of backing up the cut one.
  ASSERT_TRUE(Settings().SaveGlobalConfig(cut));
  EXPECT_EQ(ReadBytes("Global.dat.bak"), lastGood);
  // No write leaves a ".tmp" file in the folder.
  for (const auto& entry : fs::directory_iterator(Dir())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// A change written into a document that did not parse would carry its
// damage along (an element added after a cut lands outside the root).
TEST_F(CGlobalConfigTest, WritersRefuseADocumentThatDidNotParse) {
  ASSERT_TRUE(Settings().InitGlobalConfig(u"pw"));
  const std::u16string whole = Text();
  // The document without its closing root tag, written raw.
  WriteRaw(whole.substr(0, whole.rfind(u"</Config>")));
  const std::string cut = ReadBytes("Global.dat");
  struct Case {
    const char* name;
    std::function<bool(CGlobalConfig&)> call;
  };
  const Case cases[] = {
      {"SetActiveNetbar", [](CGlobalConfig& s) { return s.SetActiveNetbar({}); }},
      {"SetLocalUserInfo", [](CGlobalConfig& s) { return s.SetLocalUserInfo(u"a", u"1"); }},
      {"SetSystemMode", [](CGlobalConfig& s) { return s.SetSystemMode(1, 1); }},
      {"SetWorkSectionList", [](CGlobalConfig& s) { return s.SetWorkSectionList(u"a"); }},
  };
  for (const auto& c : cases) {
    CGlobalConfig settings = Settings();
    // Each writer must fail and leave the cut bytes exactly as they were.
    EXPECT_FALSE(c.call(settings)) << c.name;
    EXPECT_EQ(ReadBytes("Global.dat"), cut) << c.name;
  }
}

// A file cut by a power cut or garbled on disk: the start keeps its bytes as
// "Global.dat.broken" and goes on from the backup, or from the defaults when
// there is no backup, and says so in the event log.
TEST_F(CGlobalConfigTest, StartReplacesADamagedFileByTheBackupOrTheDefaults) {
  // "<LocalLogin" is given so the overwrite case hits the section holding the offline login below.
  const std::vector<SettingsFileDamage> cases = SettingsFileDamages(u"<LocalLogin");
  for (bool withBackup : {true, false}) {
    for (const SettingsFileDamage& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withBackup ? ", with backup" : ", without backup"));
      for (const char* name : {"Global.dat", "Global.dat.bak", "Global.dat.broken"}) {
        fs::remove(PathOf(name));
      }
      // Three writes: the backup then holds the file as it was after SetLocalUserInfo, before
      // SetSystemMode. So recovery from the backup still finds cashier01.
      ASSERT_TRUE(Settings().InitGlobalConfig(u"pw"));
      ASSERT_TRUE(Settings().SetLocalUserInfo(u"cashier01", u"123456"));
      ASSERT_TRUE(Settings().SetSystemMode(0, 1));
      // Without a backup, the start has to fall back to the default document.
      if (!withBackup) fs::remove(PathOf("Global.dat.bak"));
      const std::string backup = ReadBytes("Global.dat.bak");
      const std::string damaged = c.damage(ReadBytes("Global.dat"));
      WriteBytes("Global.dat", damaged);

      std::vector<std::u16string> events;
      auto sink = [&events](std::u16string_view entry) { events.emplace_back(entry); };
      ASSERT_TRUE(Settings().InitGlobalConfig(u"pw", sink));
      // The damaged bytes are kept unchanged as Global.dat.broken.
      EXPECT_EQ(ReadBytes("Global.dat.broken"), damaged);
      EXPECT_TRUE(CXmlDoc().Parse(Text()));
      std::u16string pw;
      EXPECT_EQ(Settings().GetLocalUserInfo(u"cashier01", pw), withBackup);
      // Defaults carry no offline login, so the read fails and `pw` stays empty.
      EXPECT_EQ(pw, withBackup ? u"123456" : u"");
      // The URL passed to the start is set whichever source was used.
      EXPECT_EQ(Attr(u"/Config/Sytem", u"modifyPwURL"), "pw");
      ASSERT_EQ(events.size(), 1u);
      // The single event names the backup it used, or, without one, contains the defaults wording.
      EXPECT_NE(events[0].find(withBackup ? u"Global.dat.bak" : u"默认设置"), std::u16string::npos)
          << U8(events[0]);
      // The damaged file was not made the backup.
      EXPECT_EQ(ReadBytes("Global.dat.bak"), backup);

      // The next start finds a whole file and has nothing to report.
      events.clear();
      // Once repaired, a start finds a whole file and reports nothing, and the .broken copy stays.
      ASSERT_TRUE(Settings().InitGlobalConfig(u"pw", sink));
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(ReadBytes("Global.dat.broken"), damaged);
    }
  }
}

TEST_F(CGlobalConfigTest, TheDamageIsWrittenToTheEventLog) {
  ASSERT_TRUE(Settings().InitGlobalConfig(u"pw"));
  ASSERT_TRUE(Settings().SetSystemMode(0, 1));
  // The first 40 bytes only, so the file no longer parses.
  WriteBytes("Global.dat", ReadBytes("Global.dat").substr(0, 40));
  CLogMgr log(Dir() + "LOG");
  ASSERT_TRUE(log.Start());
  // The sink posts each event to a CLogMgr writing under "LOG", so the event reaches the log
  // files.
  ASSERT_TRUE(
      Settings().InitGlobalConfig(u"pw", [&log](std::u16string_view entry) { log.Post(entry); }));
  log.Stop();
  std::string entries;
  for (const auto& file : fs::directory_iterator(PathOf("LOG"))) {
    entries += ReadBytes("LOG/" + file.path().filename().string());
  }
  // The log is stored in the ANSI code page, so the expected text is converted the same way before
  // the search.
  EXPECT_NE(entries.find(TextCodec::Utf16ToAnsi(u"设置文件: Global.dat 已损坏")), std::string::npos);
  EXPECT_NE(entries.find("Global.dat.broken"), std::string::npos);
  // No '?' may appear, so no character of the entry came out as a question mark in the log.
  EXPECT_EQ(entries.find('?'), std::string::npos);
}

// Temporary files of writers that were killed between writing and renaming.
// Another running process's file stays: that writer may be about to rename it.
TEST_F(CGlobalConfigTest, StartRemovesTemporaryFilesNoRunningWriterWillRename) {
  // The child exits at once and is reaped, so its pid names a process that is no longer running.
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string gone = std::to_string(ended);
  const std::string own = std::to_string(::getpid());
  const std::string running = std::to_string(::getppid());
  // Expected to be removed: temp files of the ended pid for the file, its backup and its broken
  // copy, and one carrying this test process's own pid.
  const std::vector<std::string> stale = {
      "Global.dat." + gone + ".tmp", "Global.dat.bak." + gone + ".tmp",
      "Global.dat.broken." + gone + ".tmp", "Global.dat." + own + ".tmp"};
  // Expected to stay: a temp file of the running parent, ones with no pid, a non-numeric or
  // negative pid, another file's name, and an extra suffix after ".tmp".
  const std::vector<std::string> kept = {
      "Global.dat." + running + ".tmp", "Global.dat.tmp", "Global.dat.x1.tmp",
      "Global.dat.-1.tmp", "Other.dat." + gone + ".tmp", "Global.dat." + gone + ".tmp.keep"};
  for (const auto& name : stale) WriteBytes(name, "x");
  for (const auto& name : kept) WriteBytes(name, "x");
  ASSERT_TRUE(Settings().InitGlobalConfig(u"pw"));
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(PathOf(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(PathOf(name))) << name;
}

TEST_F(CGlobalConfigTest, DatabasePathIsWorkDirectoryIdHyphenBarDat) {
  // The path is the folder, then id, a hyphen, the bar id and ".dat": "12" and "3" give
  // "12-3.dat".
  EXPECT_EQ(Settings().GetDBFilePath(u"12", u"3"), U16(Dir() + "12-3.dat"));
  std::string dir = Dir();
  dir.pop_back();
  // A folder given without the trailing "/" gives the same path, so the separator is added when
  // missing.
  EXPECT_EQ(CGlobalConfig(dir).GetDBFilePath(u"12", u"3"), U16(Dir() + "12-3.dat"));
}

}  // namespace

// The material handover end to end: 3/2 through CallFunction, "cb-1-5" on
// the page, the closed and the new material section with the cups carried
// over, the material stocks, and the upload the demo server received.
#include <gtest/gtest.h>

#include "handover/HandoverFixture.h"
#include "support/Helpers.h"

namespace {

// This cup record appears as cupID in the section rows and as a type-1 item in the upload.
constexpr int kCupId = 9001;

// Two lines for material 2 (the second counts), one for a material the
// store never had, one for a deleted one.
constexpr std::string_view kCounted =
    R"(<FinshMaterialWorkSection cashier="张晓梅">)"
    R"(<Cup stock="80" sales="40" give="3" scrap="2" odd="35" remark="杯子清点"/>)"
    R"(<Material>)"
    R"(<Item id="3008" count="100" sales="30" odd="70" scrap="0" give="0"/>)"
    R"(<Item id="3009" count="50" sales="10" odd="38" scrap="2" give="0"/>)"
    R"(<Item id="3009" count="50" sales="12" odd="36" scrap="1" give="1"/>)"
    R"(<Item id="77" count="5" sales="1" odd="4" scrap="0" give="0"/>)"
    R"(<Item id="3013" count="6" sales="2" odd="3" scrap="1" give="0"/>)"
    R"(</Material></FinshMaterialWorkSection>)";

using Fields = std::vector<std::pair<std::string, std::string>>;

// Only the listed keys are checked, and keys not listed are ignored. A missing key and a different
// value both fail with the expected and actual values shown.
void ExpectFields(const Flat& flat, const std::string& prefix, const Fields& expected) {
  for (const auto& [key, value] : expected) {
    auto found = flat.find(prefix + key);
    EXPECT_TRUE(found != flat.end() && found->second == value)
        << prefix + key << ": expected " << value << ", got "
        << (found == flat.end() ? "<missing>" : found->second);
  }
}

class MaterialHandover : public HandoverTest {
protected:
  void SetUp() override {
    HandoverTest::SetUp();
    // Once the base SetUp has failed an assertion, the store may not be open, so nothing more is
    // inserted.
    if (HasFatalFailure()) return;
    // The third material carries the true flag, which the tests treat as deleted: its stock must
    // stay 6.
    ASSERT_TRUE(Store().InserMaterial({{3008, U16("吸管"), U16("包"), 100, 500, false, 0, 0, 0},
                                       {3009, U16("杯盖"), U16("条"), 50, 500, false, 0, 0, 0},
                                       {3013, U16("旧款杯盖"), U16("条"), 6, 50, true, 0, 0, 0}}));
    // The catalogue pass wrote the cup record into the open section.
    ASSERT_TRUE(Store().InserCup(MaterialInfo{kCupId, {}, {}, 80, 0, false, 0, 0, 0},
                                 Store().GetCurMaterialWorkSectionID()));
  }

  // The immediate reply acknowledges the request with an empty ErrString; the handover's result is
  // the next "cb-1-5".
  std::u16string FinishMaterials(std::string_view param) {
    const size_t seen = CountOf(u"cb-1-5");
    const std::u16string reply = Call(3, 2, param, "material");
    EXPECT_EQ(OpRet(reply), 1);
    EXPECT_EQ(ValueAt(reply, "/FUNCTION/ReturnValue/remark"), "结果通过回调返回");
    EXPECT_EQ(ErrString(reply), "");
    return AwaitCode(u"cb-1-5", seen);
  }

  // Columns by index: 0 id, 1 bFinish, 2 bSaveToServer, 3 cupID, 4 cupStock, 5-7 cup
  // sales/scrap/give, 8-11 totals of stock/sales/active/scrap, 12 remark, 13 sectionType, 14
  // netbarid, 15 barid, 16 barName, 17 uuid.
  std::vector<Row> Sections() {
    return RawRows(StorePath(),
                   "select id, bFinish, bSaveToServer, cupID, cupStock, cupSales, cupScrap, "
                   "cupGive, totalStock, totalSales, totalActive, totalScrap, remark, "
                   "sectionType, netbarid, barid, barName, uuid from tbMaterialWorkSection "
                   "order by id");
  }

  std::string StockOf(int id) {
    return RawText(StorePath(), "select stock from tbMaterial where id=" + std::to_string(id));
  }
};

TEST_F(MaterialHandover, CountedMaterialsAndCupsCloseTheSectionAndReachTheServer) {
  const std::u16string payload = FinishMaterials(kCounted);
  ASSERT_EQ(OpRet(payload), 1) << U8(payload);
  EXPECT_EQ(ErrString(payload), "交班成功");
  EXPECT_EQ(ValueAt(payload, "/FUNCTION/Head/MainID"), "3");
  EXPECT_EQ(ValueAt(payload, "/FUNCTION/Head/SubID"), "2");
  EXPECT_EQ(ValueAt(payload, "/FUNCTION/Head/RetID"), "material");

  // Totals over every line as sent; cups of the closed section zeroed, the
  // cups left opening the next one, under the same cup record.
  const std::vector<Row> sections = Sections();
  ASSERT_EQ(sections.size(), 2u);
  const std::string uuid = sections[0][17];
  EXPECT_FALSE(uuid.empty());
  // Totals sum every line sent. Stock is 100+50+50+5+6=211, sales 30+10+12+1+2=55, scrap
  // 0+2+1+0+1=4, give 1. The section name, café and bar come from kSaveNetbar.
  EXPECT_EQ(sections[0], (Row{"1", "1", "1", "9001", "0", "0", "0", "0", "211", "55", "1", "4",
                              "杯子清点", "早班", "10001", "101", "一楼吧台", uuid}));
  EXPECT_EQ(sections[1][0], "2");
  EXPECT_EQ(sections[1][1], "0");
  EXPECT_EQ(sections[1][2], "0");
  EXPECT_EQ(sections[1][3], "9001");
  // 35 is the Cup element's odd count carried over.
  EXPECT_EQ(sections[1][4], "35");
  EXPECT_EQ(sections[1][8], "0");
  EXPECT_NE(sections[1][17], uuid);
  EXPECT_FALSE(sections[1][17].empty());

  EXPECT_EQ(StockOf(3008), "70");
  // The second 3009 line wins: its odd, 36, replaces the first line's 38.
  EXPECT_EQ(StockOf(3009), "36");
  EXPECT_EQ(StockOf(3013), "6") << "a deleted material was counted";
  EXPECT_EQ(StockOf(77), "<none>");

  const Flat uploads = TheDemoServer().GetFlat("/admin/uploads");
  // A second entry would mean the handover was uploaded twice.
  EXPECT_EQ(uploads.count("uploads.1.check_id"), 0u) << "uploaded more than once";
  const std::string end = RawText(StorePath(), "select endtime from tbMaterialWorkSection where id=1");
  ExpectFields(uploads, "accepted.material.0.",
               {{"check_id", uuid},
                {"netbar_number", "10001"},
                {"materialcheck.market_id", "101"},
                {"materialcheck.market_name", "一楼吧台"},
                {"materialcheck.material_stock", "211"},
                {"materialcheck.material_used", "55"},
                {"materialcheck.material_active", "1"},
                {"materialcheck.material_scrap", "4"},
                {"materialcheck.relief", "早班"},
                {"materialcheck.cup_num", "0"},
                {"materialcheck.sale_num", "0"},
                {"materialcheck.scrap_num", "0"},
                {"materialcheck.active_gift", "0"},
                {"materialcheck.handover_time", U8(Helpers::DateTimeText(std::stoll(end)))},
                {"materialcheck.remark", "杯子清点"}});
  // Only the later 3009 line is uploaded, while 77 and the deleted 3013 are left out. The cup
  // follows as type 1 with zero counts.
  const Fields items[] = {
      {{"material_id", "3008"}, {"type", "0"}, {"former_num", "100"}, {"user_num", "30"},
       {"material_name", "吸管"}, {"unit_name", "包"}, {"scrap_num", "0"}, {"active_gift", "0"}},
      {{"material_id", "3009"}, {"type", "0"}, {"former_num", "50"}, {"user_num", "12"},
       {"material_name", "杯盖"}, {"unit_name", "条"}, {"scrap_num", "1"}, {"active_gift", "1"}},
      {{"material_id", "9001"}, {"type", "1"}, {"former_num", "0"}, {"user_num", "0"},
       {"material_name", "杯子"}, {"unit_name", "杯"}},
  };
  for (size_t i = 0; i < std::size(items); ++i) {
    SCOPED_TRACE("material_info item " + std::to_string(i));
    ExpectFields(uploads, "accepted.material.0.material_info." + std::to_string(i) + ".", items[i]);
  }
  EXPECT_EQ(uploads.count("accepted.material.0.material_info.3.material_id"), 0u);
  // The cup item has no scrap_num field at all.
  EXPECT_EQ(uploads.count("accepted.material.0.material_info.2.scrap_num"), 0u);
  for (const auto& [key, value] : uploads) {
    EXPECT_FALSE(key.starts_with("uploads.0.problems.")) << key << ": " << value;
  }
}

// The second handover also carries the first's cups forward.
TEST_F(MaterialHandover, TheCupsLeftOpenEachNextSection) {
  ASSERT_EQ(OpRet(FinishMaterials(kCounted)), 1);
  std::string next(kCounted);
  // Eight characters is the length of odd="35", and its first occurrence is the Cup's, since no
  // Item uses 35.
  next.replace(next.find(R"(odd="35")"), 8, R"(odd="12")");
  ASSERT_EQ(OpRet(FinishMaterials(next)), 1);
  const std::vector<Row> sections = Sections();
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[1][4], "0") << "the closed section keeps no cups";
  EXPECT_EQ(sections[2][4], "12");
  EXPECT_EQ(sections[2][3], "9001");
  // The handover form shows them.
  const size_t seen = CountOf(u"cb-1-9");
  // Form request 3/0 returns through "cb-1-9".
  ASSERT_EQ(OpRet(Call(3, 0)), 1);
  const std::u16string form = AwaitCode(u"cb-1-9", seen);
  EXPECT_EQ(OpRet(form), 1);
  EXPECT_EQ(AttrAt(form, "/FUNCTION/ReturnValue/Materials", "cupstock"), "12");
}

TEST_F(MaterialHandover, AStoreWithoutAnOpenSectionGetsOneBeforeTheHandover) {
  // Section 1 is marked finished and uploaded under a marker uuid and a total of 7, so any later
  // write to it would show.
  RawExec(StorePath(), "update tbMaterialWorkSection set bFinish=1, bSaveToServer=1, "
                       "uuid='OLD-UUID', totalStock=7 where id=1");
  ASSERT_EQ(OpRet(FinishMaterials(kCounted)), 1);
  const std::vector<Row> sections = Sections();
  ASSERT_EQ(sections.size(), 3u);
  // Three sections: the untouched one, one created and then closed by this handover, and the new
  // open one holding 35 cups.
  EXPECT_EQ(sections[0][8], "7") << "the finished section was closed again";
  EXPECT_EQ(sections[0][17], "OLD-UUID");
  EXPECT_EQ(sections[1][1], "1");
  EXPECT_EQ(sections[1][3], "9001") << "the successor lost the cup record";
  EXPECT_EQ(sections[2][1], "0");
  EXPECT_EQ(sections[2][4], "35");
}

TEST_F(MaterialHandover, TheStoreClosesOnlyTheLatestOpenSection) {
  MaterialWorkSectionInfo closed;
  ASSERT_TRUE(Store().QueryCurrentMaterialWorkSection(closed));
  closed.bFinish = true;
  MaterialWorkSectionInfo next;
  next.id = closed.id + 1;
  next.cupStock = 35;
  // The section is closed directly through the store with a stock of 70 for 3008 and a successor
  // holding 35 cups.
  ASSERT_TRUE(Store().FinishMaterialWorkSection(closed, {{3008, 70}}, next));
  next.cupStock = 1;
  // The same section is no longer the latest open one, so this second close must fail and leave
  // the 35 cups and stock 70 in place.
  EXPECT_FALSE(Store().FinishMaterialWorkSection(closed, {{3008, 1}}, next));
  const std::vector<Row> sections = Sections();
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[1][4], "35");
  EXPECT_EQ(StockOf(3008), "70");
}

// The handover the server did not take says it waits on this machine.
TEST_F(MaterialHandover, AnUnsentHandoverRefusesTheNextAndChangesNothing) {
  // The server rejects uploads only, so the section is stored locally with bSaveToServer left at
  // 0.
  TheDemoServer().FailUploads("reject_uploads");
  std::u16string payload = FinishMaterials(kCounted);
  ASSERT_EQ(OpRet(payload), 1) << U8(payload);
  EXPECT_EQ(ErrString(payload), "交班成功。交班记录已保存在本机，网络恢复后将自动上传");
  EXPECT_EQ(Sections()[0][2], "0");
  // The unsent section blocks this handover: no new section is made and stocks stay as the first
  // left them.
  payload = FinishMaterials(kCounted);
  EXPECT_EQ(OpRet(payload), 0);
  EXPECT_EQ(ErrString(payload), "本地有未提交的交班记录，暂时不能交班，请稍后再试或检查网络情况");
  EXPECT_EQ(Sections().size(), 2u);
  EXPECT_EQ(StockOf(3008), "70");
}

// `kCounted` with the attribute `attr` of the first element that begins with
// `element` written as `text`.
std::string CountedWith(std::string_view element, std::string_view attr, std::string_view text) {
  std::string param(kCounted);
  const std::size_t at = param.find(element);
  const std::string from = " " + std::string(attr) + "=\"";
  // The search starts at `element`, and the leading space keeps the name from matching the tail of
  // a longer attribute name. For example, ("<Cup ", "odd", "-1") rewrites the Cup's odd value to
  // -1.
  const std::size_t begin = param.find(from, at) + from.size();
  return param.replace(begin, param.find('"', begin) - begin, text);
}

// The cups left and every count of a material line are counts: anything
// else is refused with the cashier's text before anything is stored or sent.
TEST_F(MaterialHandover, CountsOutOfBoundsAreRefusedWithNothingStoredOrSent) {
  struct Case {
    std::string name;
    std::string param;
  };
  std::vector<Case> cases;
  // Seven bad texts on the Cup's odd and the five counts of the first 3009 line make 42 cases.
  for (const char* text : {"2147483648", "99999999999", "-1", "1.5", "abc", "1e3", "NaN"}) {
    cases.push_back({std::string("Cup odd=") + text, CountedWith("<Cup ", "odd", text)});
    for (const char* attr : {"count", "sales", "odd", "scrap", "give"}) {
      cases.push_back({std::string(attr) + "=" + text,
                       CountedWith(R"(<Item id="3009")", attr, text)});
    }
  }
  // Each count fits in 32 bits, but the stock total 2147483647+50+50+5+6 does not.
  cases.push_back({"stock beyond 32 bits in all",
                   CountedWith(R"(<Item id="3008")", "count", "2147483647")});
  for (const Case& c : cases) {
    const std::u16string payload = FinishMaterials(c.param);
    EXPECT_EQ(OpRet(payload), 0) << c.name;
    EXPECT_EQ(ErrString(payload), "数量无效或超出范围, 交接班失败") << c.name;
  }
  // After every refusal there is still only the open first section, with original stocks and no
  // upload.
  const std::vector<Row> sections = Sections();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0][1], "0") << "the open section was closed";
  EXPECT_EQ(StockOf(3008), "100");
  EXPECT_EQ(StockOf(3009), "50");
  EXPECT_EQ(TheDemoServer().GetFlat("/admin/uploads").count("uploads.0.check_id"), 0u);

  // The cups' other figures are not kept, so they are not held to the bounds.
  const std::u16string payload = FinishMaterials(CountedWith("<Cup ", "stock", "abc"));
  EXPECT_EQ(OpRet(payload), 1) << U8(payload);
}

TEST_F(MaterialHandover, MissingRequestIsTheUnknownFailure) {
  // The root element is named differently from kCounted's, so the request is not found and nothing
  // is stored.
  const std::u16string payload = FinishMaterials("<FinishMaterialWorkSection/>");
  EXPECT_EQ(OpRet(payload), 0);
  EXPECT_EQ(ErrString(payload), "未知异常");
  EXPECT_EQ(Sections().size(), 1u);
}

// Stored in every case; only the sheet decides between the two results.
TEST_F(MaterialHandover, ThePrintSettingsDecideTheResult) {
  struct Case {
    const char* name;
    const char* enable;
    const char* paper;
    int opRet;
    const char* message;
  } const cases[] = {
      {"printing disabled", "0", "", 1, "交班成功"},
      {"enabled without a paper type", "1", "", 0, "交班成功。但打印功能异常，打印失败"},
      {"enabled with another paper", "1", "76mm针式纸", 0, "交班成功。但打印功能异常，打印失败"},
  };
  // The count starts at 1 for the section SetUp opened; each case must add one whatever its
  // result.
  size_t sections = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SaveSettings("JiaoJieBanPrint", {{"Enable", c.enable}, {"PrinterPaperType", c.paper}}));
    const std::u16string payload = FinishMaterials(kCounted);
    EXPECT_EQ(OpRet(payload), c.opRet);
    EXPECT_EQ(ErrString(payload), c.message);
    EXPECT_EQ(Sections().size(), ++sections);
  }
}

}  // namespace

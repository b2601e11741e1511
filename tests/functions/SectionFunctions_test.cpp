// Families 3 and 5, SubID 0 each: the workers that fill the two handover
// forms; and 5/4, the count of finished handovers still waiting for the server.
#include <gtest/gtest.h>

#include "functions/FunctionsFixture.h"
#include "support/Helpers.h"

namespace {

// XPaths into a reply payload; each test reads the form's attributes and its rows from under these
// elements.
constexpr std::string_view kWorkSection = "/FUNCTION/ReturnValue/WorkSection";
constexpr std::string_view kMaterials = "/FUNCTION/ReturnValue/Materials";
constexpr std::string_view kUnsent = "/FUNCTION/ReturnValue/UnsentWorkSections";
constexpr std::int64_t kHour = 3600;

class SectionFunctions : public FunctionsTest {
protected:
  // A current cashier section that began two hours ago.
  // Returns the begin time it stored, so an expectation never reads the clock
  // a second time across a second boundary.
  std::int64_t OpenEarlierSection(int id) {
    WareWorkSectionInfo section;
    section.id = id;
    // Two hours back leaves room for the sales that SaleOf puts one hour back to fall inside this
    // section, while a sale three hours back falls before it. The pre value of 12.5 shows up as
    // presectioncash "12.50".
    section.beginTime = Now() - 2 * kHour;
    section.pre = 12.5f;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from a function
    // that returns void.
    EXPECT_TRUE(Store().InserWareWorkSection(section));
    return section.beginTime;
  }

  // Each sale is placed one hour back, inside the section that OpenEarlierSection opens. Passing
  // usable = false builds a sale that the handover count must leave out.
  WareSaleInfo SaleOf(int wareId, int sectionId, bool usable = true) {
    WareSaleInfo sale = MakeSale("1(1/1)", Now() - kHour);
    sale.wareId = wareId;
    sale.sectionId = sectionId;
    sale.usable = usable;
    return sale;
  }

  // Calls 5/0 with RetID "ws". The immediate reply only accepts the call, and the form arrives as
  // callback 1 with code "cb-1-7". A test may call this only once, and only before any other
  // callback.
  std::u16string WorkSectionPayload() {
    EXPECT_EQ(OpRet(Call(5, 0, {}, "ws")), 1);
    const RecordedCall callback = AwaitCallback(1);
    EXPECT_EQ(callback.code, u"cb-1-7");
    EXPECT_EQ(ValueAt(callback.payload, "/FUNCTION/Head/MainID"), "5");
    EXPECT_EQ(ValueAt(callback.payload, "/FUNCTION/Head/RetID"), "ws");
    return callback.payload;
  }

  // One "prop|name|price|beforecount|sales" string per Ware row, in the order the rows appear.
  static Strings WareLines(const std::u16string& payload) {
    return Rows(payload, kWorkSection, "Ware", {"prop", "name", "price", "beforecount", "sales"});
  }
};

TEST_F(SectionFunctions, NormalHandoverCountsEachWareInTheCurrentSection) {
  // Mode 1 is the normal handover, and the reply echoes it as mode="1".
  ASSERT_TRUE(Settings().SetSystemMode(0, 1));
  const std::int64_t begin = OpenEarlierSection(2);
  std::vector<WareInfo> wares = {MakeWare(1, 1, "可乐"), MakeWare(2, 1, "奶茶", true, 2, 8.0f),
                                 MakeWare(3, 1, "停售", false)};
  wares[0].orderId = 2;
  wares[1].orderId = 1;
  wares[1].stock = 5;
  ASSERT_TRUE(Store().InsertWare(wares));
  // Traced: ware 1 gets two usable sales in section 2, plus an unusable one and one in section 1,
  // both left out, so its sales count is 2. Ware 2 gets 1. Ware 3 has no sales and is expected
  // nowhere in the rows.
  ASSERT_TRUE(Store().InserWareSale(
      {SaleOf(1, 2), SaleOf(1, 2), SaleOf(2, 2), SaleOf(1, 2, false), SaleOf(1, 1)}));

  const std::u16string payload = WorkSectionPayload();
  EXPECT_EQ(OpRet(payload), 1);
  EXPECT_EQ(AttrsAt(payload, kWorkSection,
                    {"bar", "type", "cashier", "begitime", "presectioncash", "mode"}),
            "一楼吧台|早班|张三|" + U8(Helpers::DateTimeText(begin)) + "|12.50|1");
  // Rows follow orderId, not id: 奶茶 (orderId 1) comes before 可乐 (orderId 2). beforecount is the
  // ware's stock, 5 as set above for 奶茶.
  EXPECT_EQ(WareLines(payload), (Strings{"2|奶茶|8.00|5|1", "1|可乐|3.50|10|2"}));
}

TEST_F(SectionFunctions, QuickHandoverListsMadeToOrderWaresThenEachCombinedStockRowOnce) {
  // Mode 2 is the quick handover.
  ASSERT_TRUE(Settings().SetSystemMode(0, 2));
  OpenEarlierSection(2);
  std::vector<WareInfo> wares = {MakeWare(1, 1, "可乐"), MakeWare(2, 3, "奶茶", true, 2, 8.0f),
                                 MakeWare(3, 3, "咖啡", true, 2, 9.0f)};
  wares[1].orderId = 1;
  wares[2].orderId = 2;
  ASSERT_TRUE(Store().InsertWare(wares));
  ASSERT_TRUE(Store().InserCombinStock(
      {{1, 3.5f, 20, U16("3.5元饮料"), U16("饮料")}, {2, 5.0f, 8, U16("5元零食"), U16("零食")}}));
  // A sale of no particular ware, with the given type and price; the combined-stock rows are
  // expected to count these.
  auto combined = [](std::string_view type, float price, std::int64_t time, bool usable) {
    WareSaleInfo sale = MakeSale("1(1/1)", time, "某物", type, "张三", usable);
    sale.price = price;
    return sale;
  };
  const std::int64_t inSection = Now() - kHour;
  WareSaleInfo madeToOrder = SaleOf(2, 2);
  madeToOrder.wareProp = 2;
  ASSERT_TRUE(Store().InserWareSale(
      {combined("饮料", 3.5f, inSection, true), combined("饮料", 3.5f, inSection - 1, true),
       combined("饮料", 3.5f, inSection - 2, false),
       combined("饮料", 3.5f, Now() - 3 * kHour, true), combined("零食", 5.0f, inSection, true),
       combined("饮料", 5.0f, inSection, true), madeToOrder}));
  // A sale of this very second counts too: the form is often opened at once.
  ASSERT_TRUE(Store().InserWareSale({combined("零食", 5.0f, Now(), true)}));

  // Traced against the expectation. Made-to-order wares come first in orderId order, 奶茶 with the
  // one madeToOrder sale and 咖啡 with 0. The 3.5元饮料 row counts 2: the two usable 饮料 sales at 3.5
  // inside the section. The unusable one, the one three hours back and the 饮料 sale priced 5.0 are
  // not counted there. 5元零食 counts its in-section sale plus the one at Now(). 可乐 is not listed.
  const std::u16string payload = WorkSectionPayload();
  EXPECT_EQ(WareLines(payload), (Strings{"2|奶茶|8.00|10|1", "2|咖啡|9.00|10|0",
                                         "1|3.5元饮料|3.50|20|2", "1|5元零食|5.00|8|2"}));
}

TEST_F(SectionFunctions, OtherModesListNoWares) {
  ASSERT_TRUE(Store().InsertWare({MakeWare(1, 1, "可乐")}));
  // AwaitCallback(n) waits for the n-th callback overall, so the count grows by one for each call
  // in the loop.
  size_t callbacks = 0;
  for (int mode : {0, 3}) {
    ASSERT_TRUE(Settings().SetSystemMode(0, mode));
    ASSERT_EQ(OpRet(Call(5, 0)), 1);
    const std::u16string payload = AwaitCallback(++callbacks).payload;
    EXPECT_EQ(AttrAt(payload, kWorkSection, "mode"), std::to_string(mode));
    EXPECT_EQ(WareLines(payload), Strings{}) << mode;
  }
}

TEST_F(SectionFunctions, MaterialListShowsTheCurrentSectionAndMaterialsNotDeleted) {
  MaterialWorkSectionInfo section;
  section.id = 2;
  // cupStock 35 is expected back as the cupstock attribute.
  section.beginTime = Now();
  section.cupStock = 35;
  ASSERT_TRUE(Store().InserMaterialWorkSection(section));
  MaterialInfo cup{1, U16("纸杯"), U16("个"), 50, 60};
  MaterialInfo straw{2, U16("吸管"), U16("根"), 100, 100};
  // The sixth field set to true marks this material deleted; it must not appear among the Item
  // rows.
  MaterialInfo gone{3, U16("旧杯"), U16("个"), 5, 5, true};
  ASSERT_TRUE(Store().InserMaterial({cup, straw, gone}));

  ASSERT_EQ(OpRet(Call(3, 0, {}, "m")), 1);
  const RecordedCall callback = AwaitCallback(1);
  EXPECT_EQ(callback.code, u"cb-1-9");
  EXPECT_EQ(ValueAt(callback.payload, "/FUNCTION/Head/MainID"), "3");
  EXPECT_EQ(ValueAt(callback.payload, "/FUNCTION/Head/RetID"), "m");
  EXPECT_EQ(OpRet(callback.payload), 1);
  EXPECT_EQ(AttrsAt(callback.payload, kMaterials, {"bar", "type", "cupstock"}), "一楼吧台|早班|35");
  // stock shows the fourth field (50, 100); the fifth field is not shown.
  EXPECT_EQ(Rows(callback.payload, kMaterials, "Item", {"id", "name", "unit_name", "stock"}),
            (Strings{"1|纸杯|个|50", "2|吸管|根|100"}));
}

TEST_F(SectionFunctions, AnEmptyMaterialTableStillAnswersMaterials) {
  ASSERT_EQ(OpRet(Call(3, 0)), 1);
  const std::u16string payload = AwaitCallback(1).payload;
  EXPECT_EQ(OpRet(payload), 1);
  // With no material section and no materials, the form still comes with bar and cupstock 0.
  EXPECT_EQ(AttrsAt(payload, kMaterials, {"bar", "cupstock"}), "一楼吧台|0");
  EXPECT_EQ(Rows(payload, kMaterials, "Item", {"id"}), Strings{});
}

TEST_F(SectionFunctions, UnknownSubIdsAnswerNothing) {
  // An unknown SubID yields an empty string, not a reply with OPRet 0.
  EXPECT_EQ(Call(3, 5), u"");
  EXPECT_EQ(Call(3, -1), u"");
  EXPECT_EQ(Call(5, 5), u"");
  EXPECT_EQ(Call(5, -1), u"");
}

// Only finished sections the server has not accepted count; the open ones
// and the sent ones do not.
TEST_F(SectionFunctions, UnsentHandoversAreCountedByKindAtOnce) {
  std::u16string reply = Call(5, 4, {}, "u");
  EXPECT_EQ(OpRet(reply), 1);
  // Before any section exists both counts are 0 rather than missing.
  EXPECT_EQ(AttrsAt(reply, kUnsent, {"ware", "material"}), "0|0");

  auto ware = [](int id, bool finished, bool sent) {
    WareWorkSectionInfo section;
    section.id = id;
    section.bFinish = finished;
    section.bSaveToServer = sent;
    return section;
  };
  // Ware counts: 1 is sent and 4 is open, so only 2 and 3 count, which gives 2. Material 1 is
  // finished and material 2 is open, which gives 1.
  for (const WareWorkSectionInfo& section :
       {ware(1, true, true), ware(2, true, false), ware(3, true, false), ware(4, false, false)})
    ASSERT_TRUE(Store().InserWareWorkSection(section));
  MaterialWorkSectionInfo material;
  material.id = 1;
  material.bFinish = true;
  ASSERT_TRUE(Store().InserMaterialWorkSection(material));
  material.id = 2;
  material.bFinish = false;
  ASSERT_TRUE(Store().InserMaterialWorkSection(material));

  reply = Call(5, 4, {}, "u");
  EXPECT_EQ(OpRet(reply), 1);
  EXPECT_EQ(ValueAt(reply, "/FUNCTION/Head/RetID"), "u");
  // Checks the raw text: the counts element follows OPRet directly after a CRLF, as one empty
  // element.
  EXPECT_NE(U8(reply).find("<OPRet>1</OPRet>\r\n<UnsentWorkSections ware=\"2\" material=\"1\"/>"),
            std::string::npos)
      << U8(reply);
  EXPECT_EQ(AttrsAt(reply, kUnsent, {"ware", "material"}), "2|1");
  EXPECT_EQ(ValueAt(reply, "/FUNCTION/ReturnValue/ErrString"), "");
  // page.Calls() holds the callbacks; 5/4 must add none.
  EXPECT_TRUE(page.Calls().empty()) << "5/4 answers at once, without a callback";
}

class SectionFunctionsWithoutStore : public FunctionsTest {
protected:
  // Leaves the café's store closed, so the workers have no record or section to read.
  bool OpenStoreAtStart() const override { return false; }
};

// Without a café record or section the forms get no body.
TEST_F(SectionFunctionsWithoutStore, WorkersAnswerWithoutABody) {
  // Both workers still accept with OPRet 1; only their callbacks carry OPRet 0.
  ASSERT_EQ(OpRet(Call(5, 0)), 1);
  ASSERT_EQ(OpRet(Call(3, 0)), 1);
  ASSERT_TRUE(page.WaitForCalls(2));
  for (const RecordedCall& call : page.Calls()) {
    EXPECT_EQ(OpRet(call.payload), 0) << U8(call.code);
    EXPECT_FALSE(HasElement(call.payload, std::string(kWorkSection)));
    EXPECT_FALSE(HasElement(call.payload, std::string(kMaterials)));
  }
}

// Without a store there is nothing to count: no body, and 0.
TEST_F(SectionFunctionsWithoutStore, UnsentHandoversCannotBeCountedWithoutAStore) {
  const std::u16string reply = Call(5, 4);
  EXPECT_EQ(OpRet(reply), 0);
  EXPECT_FALSE(HasElement(reply, std::string(kUnsent)));
}

}  // namespace

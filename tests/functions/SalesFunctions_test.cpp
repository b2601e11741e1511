// Family 4 end to end: the sales list worker and disabling a sold unit.
#include <gtest/gtest.h>

#include <ctime>

#include "functions/FunctionsFixture.h"
#include "support/Helpers.h"

namespace {

constexpr std::string_view kItems = "/FUNCTION/ReturnValue/Sales";
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;

// The base SetUp opens the store with section 1 through 2/3; this fixture adds section 2, which
// began two hours ago, as the current section.
class SalesFunctions : public FunctionsTest {
protected:
  // A current cashier section that began two hours ago, so sales can fall
  // on either side of its begin.
  void SetUp() override {
    FunctionsTest::SetUp();
    WareWorkSectionInfo section;
    section.id = 2;
    section.beginTime = Now() - 2 * kHour;
    ASSERT_TRUE(Store().InserWareWorkSection(section));
  }

  // Runs a sales query and returns the payload of its callback.
  std::u16string QuerySales(const std::string& attributes, std::string_view retId = "q") {
    const std::u16string reply = Call(4, 0, "<QuerySales " + attributes + "/>", retId);
    EXPECT_EQ(OpRet(reply), 1);
    // Each query is the next callback, so the counter gives AwaitCallback the 1-based index of
    // this query's callback.
    const RecordedCall callback = AwaitCallback(++m_callbacks);
    EXPECT_EQ(callback.code, u"cb-1-6");
    return callback.payload;
  }

  // Local midnight `days` days ago.
  static std::int64_t MidnightDaysAgo(int days) {
    // mktime normalises the out-of-range day. On the 2nd, 3 days back gives tm_mday -1, which
    // becomes the second-to-last day of the previous month; tm_isdst -1 lets mktime choose
    // daylight time.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_mday -= days;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
  }

  static std::string Range(std::int64_t start, std::int64_t end) {
    return "starttime=\"" + std::to_string(start) + "\" endtime=\"" + std::to_string(end) + "\"";
  }

private:
  size_t m_callbacks = 0;
};

TEST_F(SalesFunctions, EmptyTimesListUsableAndDisabledSalesOfTheLastTwoDaysNewestFirst) {
  // One reading of the clock for the sale and the expected text: two readings
  // straddle a second now and then.
  const std::int64_t describedTime = Now() - kHour;
  // Sales are placed at -1 h, -50 min, -3 h and -50 h. With empty times only the last two days are
  // listed, so the -50 h sale is left out, and the rest come newest first: 2, 1, 3. Only 3 falls
  // before section 2's begin at -2 h, so only it has istimeout 1.
  WareSaleInfo described = MakeSale("1(1/1)", describedTime);
  described.remark = U16("少冰");
  ASSERT_TRUE(Store().InserWareSale(
      {described, MakeSale("2(1/2)", Now() - 50 * 60, "雪碧", "饮料", "李四", false),
       MakeSale("3(1/1)", Now() - 3 * kHour), MakeSale("4(1/1)", Now() - 50 * kHour)}));
  const std::u16string payload = QuerySales(
      R"(id="" starttime="" endtime="" warename="" waretype="" cashier="")", "sales&amp;1");
  EXPECT_EQ(ValueAt(payload, "/FUNCTION/Head/MainID"), "4");
  EXPECT_EQ(ValueAt(payload, "/FUNCTION/Head/SubID"), "0");
  EXPECT_EQ(ValueAt(payload, "/FUNCTION/Head/RetID"), "sales&1");
  EXPECT_EQ(OpRet(payload), 1);
  EXPECT_EQ(ValueAt(payload, "/FUNCTION/ReturnValue/ErrString"), "");
  EXPECT_EQ(Rows(payload, kItems, "Item", {"id", "bEnable", "istimeout"}),
            (Strings{"2(1/2)|0|0", "1(1/1)|1|0", "3(1/1)|1|1"}));
  // AttrsAt reads the first Item, the newest sale 2(1/2), which has no remark.
  EXPECT_EQ(AttrsAt(payload, "/FUNCTION/ReturnValue/Sales/Item",
                    {"id", "waretype", "warename", "count", "price", "cashier", "remark"}),
            "2(1/2)|饮料|雪碧|1|3.50|李四|");
  const Strings first =
      Rows(payload, kItems, "Item",
           {"time", "waretype", "warename", "count", "price", "cashier", "remark"});
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[1], U8(Helpers::DateTimeText(describedTime)) + "|饮料|可乐|1|3.50|张三|少冰");
}

// The sales screen opened right after a checkout: the sale of the current
// second is listed.
TEST_F(SalesFunctions, ASaleOfTheCurrentSecondIsInTheDefaultList) {
  ASSERT_TRUE(
      Store().InserWareSale({MakeSale("1(1/1)", Now() - kHour), MakeSale("2(1/1)", Now())}));
  EXPECT_EQ(Rows(QuerySales(R"(id="" starttime="" endtime="" warename="" waretype="" cashier="")"),
                 kItems, "Item", {"id"}),
            (Strings{"2(1/1)", "1(1/1)"}));
}

TEST_F(SalesFunctions, OneDayAsStartAndEndListsThatWholeDay) {
  const std::int64_t day = MidnightDaysAgo(3);
  // With midnight as both start and end, the sales one minute before midnight and one minute into
  // the next day are excluded; +60 s and +23 h are listed, newest first.
  ASSERT_TRUE(Store().InserWareSale({MakeSale("1(1/1)", day - 60), MakeSale("2(1/1)", day + 60),
                                     MakeSale("3(1/1)", day + 23 * kHour),
                                     MakeSale("4(1/1)", day + kDay + 60)}));
  EXPECT_EQ(Rows(QuerySales(Range(day, day)), kItems, "Item", {"id"}),
            (Strings{"3(1/1)", "2(1/1)"}));
}

TEST_F(SalesFunctions, ARangeOfThreeDaysListsOnlyItsFirstTwoDays) {
  const std::int64_t start = MidnightDaysAgo(6);
  // The sales at +1 h and +47 h fall in the first two days and are listed; the ones at +49 h and
  // +60 h fall on the day of the end and are not.
  ASSERT_TRUE(Store().InserWareSale(
      {MakeSale("1(1/1)", start + kHour), MakeSale("2(1/1)", start + 47 * kHour),
       MakeSale("3(1/1)", start + 49 * kHour), MakeSale("4(1/1)", start + 60 * kHour)}));
  EXPECT_EQ(Rows(QuerySales(Range(start, start + 2 * kDay)), kItems, "Item", {"id"}),
            (Strings{"2(1/1)", "1(1/1)"}));
}

TEST_F(SalesFunctions, FiltersMatchExactlyAndPageTextsInjectNothing) {
  const std::int64_t t = Now() - kHour;
  // Times descend by one second in list order, so the unfiltered result keeps the insertion order.
  ASSERT_TRUE(Store().InserWareSale({MakeSale("7(1/2)", t, "可乐", "饮料", "张三"),
                                     MakeSale("7(2/2)", t - 1, "雪碧", "饮料", "张三"),
                                     MakeSale("17(1/1)", t - 2, "薯片", "零食", "李四"),
                                     MakeSale("70(1/1)", t - 3, "可乐", "饮料", "李四")}));
  struct Case {
    const char* name;
    const char* attributes;
    Strings ids;
  } cases[] = {
      {"no filter", "", {"7(1/2)", "7(2/2)", "17(1/1)", "70(1/1)"}},
      {"units of one checkout", R"(id="7(")", {"7(1/2)", "7(2/2)"}},
      {"ware name", R"(warename="可乐")", {"7(1/2)", "70(1/1)"}},
      {"ware type", R"(waretype="零食")", {"17(1/1)"}},
      {"cashier", R"(cashier="李四")", {"17(1/1)", "70(1/1)"}},
      {"name and cashier", R"(warename="可乐" cashier="李四")", {"70(1/1)"}},
      {"quote in the name", R"(warename="x' or '1'='1")", {}},
      {"quote in the cashier", R"(cashier="' or ''='")", {}},
      {"quote in the id", R"(id="7(' or '1'='1")", {}},
      {"percent id", R"(id="%")", {}},
      {"underscore id", R"(id="_(")", {}},
      {"statement in the type", R"(waretype="饮料'; delete from tbSalesWare; --")", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rows(QuerySales(c.attributes), kItems, "Item", {"id"}), c.ids) << c.name;
  }
  EXPECT_EQ(RawInt(StorePath(), "select count(*) from tbSalesWare"), 4);
}

TEST_F(SalesFunctions, AQueryWithoutQuerySalesListsTheLastTwoDays) {
  ASSERT_TRUE(Store().InserWareSale({MakeSale("1(1/1)", Now() - kHour)}));
  // Without a parameter 2/4's family 4 query still runs; it is this test's first callback, so
  // index 1 is awaited directly.
  ASSERT_EQ(OpRet(Call(4, 0)), 1);
  EXPECT_EQ(Rows(AwaitCallback(1).payload, kItems, "Item", {"id"}), Strings{"1(1/1)"});
}

TEST_F(SalesFunctions, DisableMarksExactlyTheNamedUnit) {
  const std::int64_t t = Now() - kHour;
  ASSERT_TRUE(Store().InserWareSale(
      {MakeSale("5(1/2)", t), MakeSale("5(2/2)", t - 1), MakeSale("6(1/1)", t - 2)}));
  struct Case {
    const char* name;
    const char* param;
    int result;
  } cases[] = {
      {"unknown id", R"x(<DisableSales id="9(1/1)"/>)x", 1},
      {"quote injection", R"(<DisableSales id="x' or '1'='1"/>)", 1},
      {"wildcard", R"(<DisableSales id="%"/>)", 1},
      {"prefix only", R"(<DisableSales id="5("/>)", 1},
      {"no DisableSales", R"x(<Other id="6(1/1)"/>)x", 0},
      {"no Param", "", 0},
  };
  // Every case is checked to leave no sale with usable = 0. An id that matches no unit answers 1;
  // a missing DisableSales element or an empty parameter answers 0.
  for (const Case& c : cases) {
    const std::u16string reply = Call(4, 1, c.param, "d");
    EXPECT_EQ(OpRet(reply), c.result) << c.name;
    EXPECT_EQ(ValueAt(reply, "/FUNCTION/Head/SubID"), "1") << c.name;
    EXPECT_EQ(RawInt(StorePath(), "select count(*) from tbSalesWare where usable = 0"), 0)
        << c.name;
  }
  EXPECT_EQ(OpRet(Call(4, 1, R"x(<DisableSales id="5(1/2)"/>)x")), 1);
  // The disabled unit also gets count 0, and its sibling 5(2/2) from the same checkout stays
  // enabled.
  EXPECT_EQ(RawColumn(StorePath(), "select id || ':' || count from tbSalesWare where usable = 0"),
            Strings{"5(1/2):0"});
  EXPECT_EQ(Rows(QuerySales(""), kItems, "Item", {"id", "bEnable"}),
            (Strings{"5(1/2)|0", "5(2/2)|1", "6(1/1)|1"}));
}

TEST_F(SalesFunctions, UnknownSubIdsAnswerNothing) {
  // 3, 4 and -1 are not sub ids of family 4 and get an empty reply.
  for (int subId : {3, 4, -1}) EXPECT_EQ(Call(4, subId), u"") << subId;
}

}  // namespace

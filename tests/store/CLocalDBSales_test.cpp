// Sale lines, the sales query with its 48-hour window, and the sales counter.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <thread>

#include "StoreTestDir.h"
#include "store/CLocalDB.h"

namespace {

// Sale times are whole Unix seconds, so a day here is 86400 and the 48-hour window is 172800
// seconds.
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;

// Builds one usable single-unit sale of ware 1 in section 1 by cashier amy, priced 3.5 with
// property 1. Tests change only the fields they exercise, so the filter cases below rely on these
// defaults.
WareSaleInfo Sale(std::string_view id, std::int64_t time, std::string_view wareName = "可乐") {
  WareSaleInfo s;
  s.id = U16(id);
  s.time = time;
  s.wareId = 1;
  s.wareTypeName = U16("饮料");
  s.wareName = U16(wareName);
  s.wareProp = 1;
  s.count = 1;
  s.price = 3.5f;
  s.usable = true;
  s.sectionId = 1;
  s.cashier = u"amy";
  return s;
}

// Keeps the order the query returned, so comparing against a list checks the newest-first ordering
// as well as which sales are present.
std::vector<std::string> IdsOf(const std::vector<WareSaleInfo>& sales) {
  std::vector<std::string> ids;
  for (const WareSaleInfo& s : sales) ids.push_back(U8(s.id));
  return ids;
}

class StoreSales : public OpenStore {
 protected:
  // The sales query with only a window and, optionally, an id prefix.
  std::vector<std::string> Window(std::int64_t start, std::int64_t end, bool disabled = false,
                                  std::u16string prefix = u"") {
    // Empty name, type, cashier and property texts and a price of -1 add no condition, as the
    // filter cases show. A start and end of 0 ask for the default 48-hour window, and disabled set
    // to true lists disabled sales too.
    std::vector<WareSaleInfo> sales;
    EXPECT_TRUE(
        Db().QueryWareSaleById(sales, prefix, start, end, u"", u"", u"", -1.0f, u"", disabled));
    return IdsOf(sales);
  }
  // ASSERT_TRUE in a void helper returns only from Store, so a failed insert marks the test failed
  // but lets the caller's next statements run.
  void Store(const std::vector<WareSaleInfo>& sales) { ASSERT_TRUE(Db().InserWareSale(sales)); }
};

// std::stoi stops at the first non-digit, so "12(1/3)" gives 12, the checkout number.
int NumberOf(const std::u16string& id) { return std::stoi(U8(id)); }

}  // namespace

TEST_F(StoreSales, CheckoutIdsRunFromOneToNAndTheCounterSurvivesARestart) {
  std::u16string a, b, c, d;
  // The fourth argument opens a new checkout: true advances the counter and false reuses it, and
  // the id is the counter followed by unit/total. Here a takes the counter from 0 to 1, b and c
  // keep 1, and d moves it to 2.
  ASSERT_TRUE(Db().MakeWareSalesId(1, 3, a, true));
  ASSERT_TRUE(Db().MakeWareSalesId(2, 3, b, false));
  ASSERT_TRUE(Db().MakeWareSalesId(3, 3, c, false));
  ASSERT_TRUE(Db().MakeWareSalesId(1, 1, d, true));
  EXPECT_EQ(U8(a) + " " + U8(b) + " " + U8(c) + " " + U8(d), "1(1/3) 1(2/3) 1(3/3) 2(1/1)");

  // A new CLocalDB on the same file reads the counter back, so the next checkout continues at 3
  // rather than starting again at 1.
  Restart();
  ASSERT_TRUE(Db().MakeWareSalesId(1, 2, a, true));
  ASSERT_TRUE(Db().MakeWareSalesId(2, 2, b, false));
  EXPECT_EQ(U8(a) + " " + U8(b), "3(1/2) 3(2/2)");
  // The stored counter equals the last number handed out, not the next one.
  EXPECT_EQ(Raw().Int("select curWareSalesId from tbGlobal where id=0"), 3);
}

// Two checkouts on two workers at once: every unit of one checkout carries
// that checkout's number, and no number is handed out twice.
TEST_F(StoreSales, ConcurrentCheckoutsNeverShareANumber) {
  constexpr int kCheckouts = 40;
  constexpr int kUnits = 3;
  auto checkouts = [&](std::vector<std::vector<std::u16string>>& out) {
    for (int k = 0; k < kCheckouts; ++k) {
      std::vector<std::u16string> ids(kUnits);
      for (int i = 1; i <= kUnits; ++i) {
        // A failed call ends this worker early. Its shorter list then trips the size check after
        // the joins instead of leaving a half-filled id in the results.
        if (!Db().MakeWareSalesId(i, kUnits, ids[i - 1], i == 1)) return;
      }
      out.push_back(ids);
    }
  };
  std::vector<std::vector<std::u16string>> first, second;
  // Each worker fills only its own vector, so the two lists need no locking; they are read only
  // after both joins.
  std::thread t1(checkouts, std::ref(first));
  std::thread t2(checkouts, std::ref(second));
  t1.join();
  t2.join();
  ASSERT_EQ(first.size() + second.size(), 2u * kCheckouts);

  std::set<int> numbers;
  for (const auto* list : {&first, &second}) {
    for (const std::vector<std::u16string>& ids : *list) {
      const int n = NumberOf(ids[0]);
      for (int i = 0; i < kUnits; ++i) {
        // Every unit must carry the number of its checkout's first unit. This breaks if the other
        // worker advances the counter between two units, because a unit passed false takes
        // whatever number is current.
        EXPECT_EQ(U8(ids[i]), std::to_string(n) + "(" + std::to_string(i + 1) + "/3)");
      }
      // set::insert reports false in .second when the number is already present, which is the
      // duplicate this test guards against.
      EXPECT_TRUE(numbers.insert(n).second) << "number " << n << " handed out twice";
    }
  }
  // From a fresh counter of 0, 80 checkouts that each advance it once end at 80.
  EXPECT_EQ(*numbers.rbegin(), 2 * kCheckouts);
}

TEST_F(StoreSales, ConcurrentBatchesNeverInterleave) {
  // Every unit of a batch carries the one-letter tag as its id, so rows with equal ids must all be
  // kept for the count below to reach 200.
  auto batches = [&](char tag, int& stored) {
    for (int k = 0; k < 20; ++k) {
      std::vector<WareSaleInfo> units;
      for (int i = 1; i <= 5; ++i) units.push_back(Sale(std::string(1, tag), Now()));
      // Only a batch the store reports as stored is counted, so a refused batch lowers a + b below
      // 40.
      if (Db().InserWareSale(units)) ++stored;
    }
  };
  int a = 0, b = 0;
  std::thread t1(batches, 'a', std::ref(a));
  std::thread t2(batches, 'b', std::ref(b));
  t1.join();
  t2.join();
  EXPECT_EQ(a + b, 40);
  // 40 batches of 5 units each make 200 rows; fewer means units were lost.
  EXPECT_EQ(Raw().Int("select count(*) from tbSalesWare"), 200);
  EXPECT_TRUE(Db().InserWareSale({Sale("z", Now())}));  // no batch failed and closed the store
}

TEST_F(StoreSales, EveryRowIsStoredWithCountOne) {
  WareSaleInfo s = Sale("1(1/1)", Now());
  // The caller's count of 5 is not what lands in the row, which reads 1.
  s.count = 5;
  Store({s});
  EXPECT_EQ(Raw().Int("select count from tbSalesWare"), 1);
}

TEST_F(StoreSales, DefaultWindowListsTheLast48HoursNewestFirst) {
  const std::int64_t now = Now();
  // A disabled sale keeps its row but shows only when the query asks for disabled sales.
  WareSaleInfo disabled = Sale("5(1/1)", now - 20);
  disabled.usable = false;
  // Sale 1 is 49 hours old and falls outside the window, while sale 2 is 600 seconds inside the
  // 48-hour edge. The sales are inserted out of time order, so the newest-first order must come
  // from the query.
  Store({Sale("1(1/1)", now - 2 * kDay - kHour), Sale("2(1/1)", now - 2 * kDay + 600),
         Sale("4(1/1)", now - 10), Sale("3(1/1)", now - kHour), disabled});
  EXPECT_EQ(Window(0, 0), (std::vector<std::string>{"4(1/1)", "3(1/1)", "2(1/1)"}));
  // With disabled sales included, sale 5 at now-20 sorts between sale 4 at now-10 and sale 3 at
  // now-3600.
  EXPECT_EQ(Window(0, 0, true),
            (std::vector<std::string>{"4(1/1)", "5(1/1)", "3(1/1)", "2(1/1)"}));
}

// The sales screen opened right after a checkout lists the sale just made,
// which carries the current second; a range the caller names still ends
// before its end.
TEST_F(StoreSales, DefaultWindowListsASaleOfTheCurrentSecond) {
  const std::int64_t now = Now();
  Store({Sale("1(1/1)", now - kHour), Sale("2(1/1)", now)});
  // The default window reaches the current second, so sale 2 at exactly now is listed.
  EXPECT_EQ(Window(0, 0), (std::vector<std::string>{"2(1/1)", "1(1/1)"}));
  // A named range excludes its end. With end equal to now, sale 2 at now is left out; moving the
  // end one second later takes it in.
  EXPECT_EQ(Window(now - 2 * kHour, now), (std::vector<std::string>{"1(1/1)"}));
  EXPECT_EQ(Window(now - 2 * kHour, now + 1), (std::vector<std::string>{"2(1/1)", "1(1/1)"}));
}

// A refused sale names the ware the page sent, even one the catalogue has
// deleted; an id no row has is no ware at all.
TEST_F(StoreSales, WareNamesAreFoundForDeletedWaresToo) {
  WareInfo kept;
  kept.id = 11;
  kept.name = U16("可乐");
  kept.usable = true;
  WareInfo deleted = kept;
  deleted.id = 14;
  deleted.name = U16("旧果汁");
  deleted.isdel = true;
  // Ware 14 is stored with isdel set, so the lookup below must not skip deleted rows.
  ASSERT_TRUE(Db().InsertWare({kept, deleted}));
  struct Case {
    int id;
    std::optional<std::string> name;
  } const cases[] = {{11, "可乐"}, {14, "旧果汁"}, {99, std::nullopt}};
  for (const Case& c : cases) {
    // The optional starts as stale text, so the unknown id proves the call resets it to empty
    // rather than leaving it untouched.
    std::optional<std::u16string> name = u"stale";
    // The call succeeds even for id 99; a missing ware is reported through the optional, not the
    // return value.
    ASSERT_TRUE(Db().QueryWareNameById(c.id, name)) << c.id;
    // Converts a found name to UTF-8 so it compares with the expected text, while an absent one
    // compares as nullopt.
    EXPECT_EQ(name ? std::optional<std::string>(U8(*name)) : std::nullopt, c.name) << c.id;
  }
}

TEST_F(StoreSales, StartZeroWithAnEndLeavesOutTheTimeCondition) {
  const std::int64_t now = Now();
  Store({Sale("1(1/1)", now - 10 * kDay), Sale("2(1/1)", now - 10)});
  // A start of 0 with a nonzero end drops the time condition entirely. The 10-day-old sale lies
  // before now-5 days and the recent one after it, yet both are listed.
  EXPECT_EQ(Window(0, now - 5 * kDay), (std::vector<std::string>{"2(1/1)", "1(1/1)"}));
}

TEST_F(StoreSales, LongerRangesAreCutTo48HoursAfterTheirStart) {
  // A fixed start keeps the cut independent of the clock.
  const std::int64_t start = 1700000000;
  Store({Sale("1(1/1)", start + kHour), Sale("2(1/1)", start + 47 * kHour),
         Sale("3(1/1)", start + 49 * kHour), Sale("4(1/1)", start + 4 * kDay)});
  // The range asked for spans 5 days, but only start to start+48h is kept: the sale 47 hours in is
  // listed, those at 49 hours and 4 days are not.
  EXPECT_EQ(Window(start, start + 5 * kDay), (std::vector<std::string>{"2(1/1)", "1(1/1)"}));
}

// The sales list asks for one day as its midnight and the day's last second.
TEST_F(StoreSales, OneDayRangeKeepsTheWholeDay) {
  // 1700006400 is exactly 19676 days of 86400 seconds.
  const std::int64_t midnight = 1700006400;  // a day boundary in UTC
  Store({Sale("1(1/1)", midnight - 1), Sale("2(1/1)", midnight + 1),
         Sale("3(1/1)", midnight + 12 * kHour), Sale("4(1/1)", midnight + kDay - 2),
         Sale("5(1/1)", midnight + kDay)});
  // midnight-1 falls before the start and midnight+kDay lies past the end, so only the three sales
  // inside the day are listed, newest first.
  EXPECT_EQ(Window(midnight, midnight + kDay - 1),
            (std::vector<std::string>{"4(1/1)", "3(1/1)", "2(1/1)"}));
}

TEST_F(StoreSales, SalesAtOrBeforeTheCurrentSectionBeginAreTimedOut) {
  const std::int64_t begin = Now() - kHour;
  WareWorkSectionInfo section;
  section.id = 1;
  section.beginTime = begin - kDay;
  // Two sections are stored, and the timeout flags below are measured against the begin time of
  // section 2, not section 1.
  ASSERT_TRUE(Db().InserWareWorkSection(section));
  section.id = 2;
  section.beginTime = begin;
  ASSERT_TRUE(Db().InserWareWorkSection(section));
  // All three sales lie within the last 48 hours, so the default window lists them all and only
  // istimeout tells them apart.
  Store({Sale("1(1/1)", begin - 100), Sale("2(1/1)", begin), Sale("3(1/1)", begin + 1)});

  std::vector<WareSaleInfo> sales;
  ASSERT_TRUE(Db().QueryWareSaleById(sales, u"", 0, 0, u"", u"", u"", -1.0f, u"", false));
  ASSERT_EQ(IdsOf(sales), (std::vector<std::string>{"3(1/1)", "2(1/1)", "1(1/1)"}));
  // Only the sale at begin+1 falls after the current section began; the sales at begin itself and
  // at begin-100 are timed out.
  EXPECT_FALSE(sales[0].istimeout);
  EXPECT_TRUE(sales[1].istimeout);
  EXPECT_TRUE(sales[2].istimeout);
}

TEST_F(StoreSales, IdPrefixWithParenthesisFindsOneCheckout) {
  const std::int64_t now = Now();
  // The times fall by one second per sale, which fixes the newest-first order.
  Store({Sale("1(1/2)", now - 1), Sale("1(2/2)", now - 2), Sale("11(1/1)", now - 3),
         Sale("12(1/1)", now - 4)});
  // Matching is by prefix, and "1(" stops at the parenthesis, so 11(1/1) and 12(1/1) are left out.
  EXPECT_EQ(Window(0, 0, false, u"1("), (std::vector<std::string>{"1(1/2)", "1(2/2)"}));
  // Without the parenthesis, "1" also begins 11(1/1) and 12(1/1), so all four rows match.
  EXPECT_EQ(Window(0, 0, false, u"1").size(), 4u);
}

TEST_F(StoreSales, EachFilterNarrowsTheList) {
  const std::int64_t now = Now();
  // Sale 2 differs from sale 1's defaults in every filtered field, so each single filter separates
  // the two.
  WareSaleInfo tea = Sale("2(1/1)", now - 2, "绿茶");
  tea.wareTypeName = U16("茶");
  tea.cashier = u"bob";
  tea.price = 2.5f;
  tea.wareProp = 2;
  Store({Sale("1(1/1)", now - 1), tea});

  struct Case {
    const char* what;
    std::u16string name, type, cashier;
    float price;
    std::u16string prop;
    std::vector<std::string> ids;
  } cases[] = {
      {"ware name", U16("绿茶"), u"", u"", -1.0f, u"", {"2(1/1)"}},
      {"type name", u"", U16("饮料"), u"", -1.0f, u"", {"1(1/1)"}},
      {"cashier", u"", u"", u"bob", -1.0f, u"", {"2(1/1)"}},
      {"price", u"", u"", u"", 3.5f, u"", {"1(1/1)"}},
      {"property", u"", u"", u"", -1.0f, u"2", {"2(1/1)"}},
      {"all at once", U16("绿茶"), U16("茶"), u"bob", 2.5f, u"2", {"2(1/1)"}},
      {"contradicting", U16("绿茶"), U16("饮料"), u"", -1.0f, u"", {}},
  };
  for (const Case& c : cases) {
    std::vector<WareSaleInfo> sales;
    // Property is passed as text, so "2" matches wareProp 2, and price matches 3.5 or 2.5 as
    // floats. The contradicting case yields nothing, so the filters must all hold at once.
    ASSERT_TRUE(Db().QueryWareSaleById(sales, u"", 0, 0, c.name, c.type, c.cashier, c.price,
                                       c.prop, false));
    EXPECT_EQ(IdsOf(sales), c.ids) << c.what;
  }
}

TEST_F(StoreSales, DisabledSalesStayButCountNothing) {
  const std::int64_t now = Now();
  // Three rows of ware 1 in section 1, from two checkouts.
  Store({Sale("1(1/2)", now - 2), Sale("1(2/2)", now - 1), Sale("2(1/1)", now - 1)});
  // QueryWareSalesCountInCurrentWorkSection(ware, section) counts usable rows: 3 before the
  // disable, 2 after it, and 0 for a section with no sales.
  EXPECT_EQ(Db().QueryWareSalesCountInCurrentWorkSection(1, 1), 3);
  ASSERT_TRUE(Db().DisableWareSaleById(u"1(2/2)"));
  EXPECT_TRUE(Db().DisableWareSaleById(u"99(1/1)"));  // no such sale: still true

  EXPECT_EQ(Db().QueryWareSalesCountInCurrentWorkSection(1, 1), 2);
  EXPECT_EQ(Db().QueryWareSalesCountInCurrentWorkSection(1, 7), 0);
  // The disabled row drops out of the default list, while 2(1/1) and 1(1/2) stay, newest first.
  EXPECT_EQ(Window(0, 0), (std::vector<std::string>{"2(1/1)", "1(1/2)"}));
  // Disabling sets both usable and count to 0 and keeps the row, which reads "0/0".
  EXPECT_EQ(Raw().Text("select usable || '/' || count from tbSalesWare where id='1(2/2)'"), "0/0");
}

// The handover reads every ware's section sales at once; each sum must be the
// one the ware's own query gives, and a ware without usable sales is absent.
TEST_F(StoreSales, SectionCountsOfAllWaresAgreeWithEachWaresOwn) {
  const std::int64_t now = Now();
  // Every sale is at now, so all six lie in the current window; only their ware and section
  // differ.
  auto sale = [&](const char* id, int ware, int section) {
    WareSaleInfo s = Sale(id, now);
    s.wareId = ware;
    s.sectionId = section;
    return s;
  };
  // Section 1 holds ware 1 twice, ware 2 once and ware 4 once. Section 2 holds wares 2 and 3 once
  // each.
  Store({sale("1(1/3)", 1, 1), sale("1(2/3)", 1, 1), sale("1(3/3)", 2, 1), sale("2(1/2)", 2, 2),
         sale("2(2/2)", 3, 2), sale("3(1/1)", 4, 1)});
  // Ware 4's only sale is disabled, so ware 4 must vanish from section 1's map rather than appear
  // with 0.
  ASSERT_TRUE(Db().DisableWareSaleById(u"3(1/1)"));

  // The {99, 99} entry is absent from the result, so the call clears the map before filling it.
  std::map<int, int> first{{99, 99}};
  ASSERT_TRUE(Db().QueryWareSalesCountsInWorkSection(1, first));
  EXPECT_EQ(first, (std::map<int, int>{{1, 2}, {2, 1}}));
  std::map<int, int> second;
  ASSERT_TRUE(Db().QueryWareSalesCountsInWorkSection(2, second));
  EXPECT_EQ(second, (std::map<int, int>{{2, 1}, {3, 1}}));
  for (int section : {1, 2}) {
    const std::map<int, int>& counts = section == 1 ? first : second;
    // Ware 4 is in neither map and ware 3 is not in section 1's, so each of these pairs must also
    // read 0 from the single-ware query.
    for (int ware = 1; ware <= 4; ++ware) {
      const auto found = counts.find(ware);
      EXPECT_EQ(found == counts.end() ? 0 : found->second,
                Db().QueryWareSalesCountInCurrentWorkSection(ware, section))
          << "ware " << ware << " in section " << section;
    }
  }
  std::map<int, int> none;
  // A section with no sales still succeeds and leaves the map empty.
  ASSERT_TRUE(Db().QueryWareSalesCountsInWorkSection(7, none));
  EXPECT_TRUE(none.empty());
}

// Sale ids and the query's texts come from the page.
TEST_F(StoreSales, HostileTextsMatchNothingAndChangeNothing) {
  const std::int64_t now = Now();
  Store({Sale("1(1/1)", now - 2), Sale("2(1/1)", now - 1)});
  // Each text carries quotes, comment marks or SQL words that would change a statement's meaning
  // if pasted into it. "wareName" is a column name, which as bare SQL would stand for the column
  // rather than for a value.
  const char* const hostile[] = {
      "1(1/1)' OR '1'='1", "x' OR 1=1 --", "'; DROP TABLE tbSalesWare; --",
      R"(x" OR "1"="1)",   "wareName",
  };
  for (const char* text : hostile) {
    const std::u16string t = U16(text);
    // Disabling an id that no row has still returns true.
    EXPECT_TRUE(Db().DisableWareSaleById(t)) << text;
    // Fields 0 to 3 are the id prefix, ware name, type name and cashier. disabled is true, so even
    // a disabled row would show.
    for (int field = 0; field < 4; ++field) {
      std::vector<WareSaleInfo> sales;
      ASSERT_TRUE(Db().QueryWareSaleById(sales, field == 0 ? t : u"", 0, 0, field == 1 ? t : u"",
                                         field == 2 ? t : u"", field == 3 ? t : u"", -1.0f,
                                         u"", true));
      EXPECT_TRUE(sales.empty()) << text << " in field " << field;
    }
  }
  // Both rows are still usable with count 1, so no disable matched them and no text altered the
  // table.
  EXPECT_EQ(Raw().Int("select count(*) from tbSalesWare where usable=1 and count=1"), 2);
}

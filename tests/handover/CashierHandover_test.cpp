// The cashier handover end to end: a shift's sales through the checkout
// (4/2, 4/1) or the store, 5/1 through CallFunction, "cb-1-4" on the page,
// the closed and the new section in the store, the stocks, the café
// identity and record, the event log, and the upload the demo server
// received, field by field.
#include <gtest/gtest.h>

#include <set>

#include "handover/CashierHandoverSteps.h"
#include "handover/HandoverFixture.h"
#include "operations/CashierHandover.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"

namespace {

using namespace CashierHandoverSteps;

TEST_F(CashierHandover, AWholeShiftArrivesAtTheServerWithTheShiftsFigures) {
  // The shift's wares go into the store before the café login, so the form and the checkout below
  // find them.
  InsertShiftWares();
  LoginCafe();  // the server's opening amount is 200.00
  // One checkout at the counter, then one cola taken back: cancelled units
  // are not in the figures.
  ASSERT_EQ(OpRet(Call(4, 2,
                       R"(<Checkout SeatNo="A12" TotalPrice="49.50" Pay="50" Change="0.50" )"
                       R"(SubOrderCount="3"><SubOrder wareid="1001" count="4" price="3.00"/>)"
                       R"(<SubOrder wareid="1101" count="1" price="7.50"/>)"
                       R"(<SubOrder wareid="1301" count="2" price="10.00"/>)"
                       R"(<Taste><item wareid="1301" taste="少糖"/></Taste></Checkout>)")),
            1);
  // The checkout's outcome reaches the page as cb-1-1, and only after it arrives are the sale rows
  // read from tbSalesWare.
  ASSERT_EQ(OpRet(AwaitCode(u"cb-1-1")), 1);
  const std::string unit = RawText(StorePath(), "select id from tbSalesWare where wareId=1001");
  // Disabling one unit takes one cola back, so the shift sells 3 colas: this_sale 3 and a
  // remainder of 21 from 24.
  ASSERT_EQ(OpRet(Call(4, 1, "<DisableSales id=\"" + unit + "\"/>")), 1);
  // The section is read before the handover because its beginTime becomes the upload's take_time.
  const WareWorkSectionInfo before = [&] {
    WareWorkSectionInfo section;
    Store().QueryCurrentWareWorkSection(section);
    return section;
  }();

  // One bag of crisps is counted as missing: 9 before, 1 sold, 1 missing gives a remainder of 7,
  // which becomes the stock and handover_num. The four lines are the cola, crisps, tea and water.
  std::vector<Item> items = LinesFromForm(FormPayload(), {{"乐事原味薯片70g", 1}});
  ASSERT_EQ(items.size(), 4u);
  // The figures add up: sold 3 × 3.00 + 7.50 + 2 × 10.00 = 36.50; 200.00 opening plus 36.50 is
  // 236.50 in the till; less the 100 left (Figures' default save) gives 136.50 handed up.
  Figures figures;
  figures.sales = "36.50";
  figures.active = "1.00";
  figures.odd = "236.50";
  figures.upload = "136.50";
  figures.error = "少了2";
  figures.remark = "交接正常";
  const std::string param = Param(figures, items);
  const std::u16string payload = FinishShift(param);
  ASSERT_EQ(OpRet(payload), 1) << U8(payload);
  EXPECT_EQ(ErrString(payload), "交班成功");
  // The reply's head carries the request's main and sub ids and the tag FinishShift sends along.
  EXPECT_EQ(ValueAt(payload, "/FUNCTION/Head/MainID"), "5");
  EXPECT_EQ(ValueAt(payload, "/FUNCTION/Head/SubID"), "1");
  EXPECT_EQ(ValueAt(payload, "/FUNCTION/Head/RetID"), "shift");

  // The store: the closed section, sent; the next one open with the till float.
  const std::vector<Row> sections = Sections();
  ASSERT_EQ(sections.size(), 2u);
  // Sections columns in query order: 0 id, 1 bFinish, 2 bSaveToServer, 3 pre, 4 sales, 5
  // normalsales, 6 manualsales, 7 error, 8 sectionType, 9 nextSectionType, 10 cashier, 11 uuid.
  const std::string uuid = sections[0][11];
  EXPECT_FALSE(uuid.empty());
  // The stored pre is the café login's 200.0, not the page's default 50. normalsales 16.5 is cola
  // and crisps (type 1), manualsales 20.0 the made-to-order tea (type 2), and the difference text
  // became -2.00.
  EXPECT_EQ(sections[0], (Row{"1", "1", "1", "200.0", "36.5", "16.5", "20.0", "-2.00", "早班",
                              "中班", "张晓梅", uuid}));
  EXPECT_EQ(sections[1][0], "2");
  EXPECT_EQ(sections[1][1], "0");
  // The new section opens with the closed one's save as its pre, with its next shift as its type,
  // and with the same cashier, but under a fresh uuid.
  EXPECT_EQ(sections[1][3], "100.0");
  EXPECT_EQ(sections[1][8], "中班");
  EXPECT_EQ(sections[1][10], "张晓梅");
  EXPECT_NE(sections[1][11], uuid);
  // Stocks follow the remainders: cola 24 − 3 = 21, crisps 9 − 1 − 1 = 7; water sold nothing and
  // stays at 30.
  EXPECT_EQ(StockOf(Cola()), "21");
  EXPECT_EQ(StockOf(Chips()), "7");
  EXPECT_EQ(StockOf(Water()), "30");
  // The store's global row also moves on to the next shift, since the next form reads its type
  // from there.
  EXPECT_EQ(RawText(StorePath(), "select currentworksection from tbGlobal where ID=0"), "中班");
  // The café record's entry is what the next café login reads.
  ActiveNetbarInfo record;
  // The active café record points at the entry that the next café login reads its fixed shift
  // from.
  ASSERT_TRUE(Settings().GetActiveNetbar(record));
  ActiveNetbarInfo entry;
  ASSERT_TRUE(Settings().GetNetbarInfoByUser(record.userid, entry));
  EXPECT_EQ(U8(entry.fixedworksection), "中班");

  // The next shift's form starts from the counted figures.
  const std::u16string form = FormPayload();
  EXPECT_EQ(AttrAt(form, "/FUNCTION/ReturnValue/WorkSection", "type"), "中班");
  // The next form's opening cash is the 100.00 left in the till, and its first line starts at 21
  // with nothing sold.
  EXPECT_EQ(AttrAt(form, "/FUNCTION/ReturnValue/WorkSection", "presectioncash"), "100.00");
  EXPECT_EQ(LinesFromForm(form)[0].count, 21);
  EXPECT_EQ(LinesFromForm(form)[0].sales, 0);

  // The server: what it received, field by field.
  const Flat uploads = TheDemoServer().GetFlat("/admin/uploads");
  // A second upload entry would mean a repeated send, for example the keep-alive resending an
  // accepted handover.
  EXPECT_EQ(uploads.count("uploads.1.check_id"), 0u) << "uploaded more than once";
  EXPECT_EQ(CountPrefix(uploads, "uploads.0.problems."), 0u) << "the layout departs";
  // The handover time is the closed section's stored endtime, formatted the same way the upload
  // formats it.
  const std::string end = RawText(StorePath(), "select endtime from tbWareWorkSection where id=1");
  ExpectFields(uploads, "accepted.cashier.0.",
               {{"check_id", uuid},
                {"netbar_number", "10001"},
                {"handover.market_id", "101"},
                {"handover.market_name", "一楼吧台"},
                {"handover.relief", "早班"},
                {"handover.next_relief", "中班"},
                {"handover.sale_money", "36.50"},
                {"handover.sale_normal_money", "16.50"},
                {"handover.sale_nowdo_money", "20.00"},
                {"handover.pre_shelve", "200.00"},
                {"handover.this_shelve", "100.00"},
                {"handover.hand_money", "136.50"},
                {"handover.errors_price", "-2.00"},
                {"handover.handover_time", U8(Helpers::DateTimeText(std::stoll(end)))},
                {"handover.take_time", U8(Helpers::DateTimeText(before.beginTime))},
                {"handover.active_gift", "1.00"},
                {"handover.remark", "交接正常"},
                {"duplicates", "0"}});
  // Goods in name order (by UTF-16 code unit): 乐, 农, 可, 珍.
  const Fields goods[] = {
      {{"goods_id", "1101"}, {"properties_id", "1"}, {"class_id", "2"}, {"class_name", "零食"},
       {"goods_name", "乐事原味薯片70g"}, {"unit_name", "袋"}, {"rebate", "7.50"},
       {"take_num", "9"}, {"handover_num", "7"}, {"this_sale", "1"}, {"number", "1"}},
      {{"goods_id", "1005"}, {"properties_id", "1"}, {"class_id", "1"}, {"class_name", "饮料"},
       {"goods_name", "农夫山泉550ml"}, {"unit_name", "瓶"}, {"rebate", "2.00"},
       {"take_num", "30"}, {"handover_num", "30"}, {"this_sale", "0"}, {"number", "5"}},
      {{"goods_id", "1001"}, {"properties_id", "1"}, {"class_id", "1"}, {"class_name", "饮料"},
       {"goods_name", "可口可乐500ml"}, {"unit_name", "瓶"}, {"rebate", "3.00"},
       {"take_num", "24"}, {"handover_num", "21"}, {"this_sale", "3"}, {"number", "1"}},
      {{"goods_id", "1301"}, {"properties_id", "2"}, {"class_id", "4"}, {"class_name", "奶茶"},
       {"goods_name", "珍珠奶茶"}, {"unit_name", "杯"}, {"rebate", "10.00"}, {"take_num", "10"},
       {"handover_num", "8"}, {"this_sale", "2"}, {"number", "1"}},
  };
  // The goods list is compared item by item, in upload order, and the check below ensures there is
  // no fifth item.
  for (size_t i = 0; i < std::size(goods); ++i) {
    SCOPED_TRACE("goods item " + std::to_string(i));
    ExpectFields(uploads, "accepted.cashier.0.goods." + std::to_string(i) + ".", goods[i]);
  }
  EXPECT_EQ(uploads.count("accepted.cashier.0.goods.4.goods_id"), 0u);

  // The event log: the request as sent, the upload and the outcome.
  EXPECT_TRUE(WaitFor([&] { return EventLogToday().find("收银交班结果:交班成功") != std::string::npos; }))
      << EventLogToday();
  // The log is waited on because the outcome line can land after the reply; once it is there, the
  // request line must hold the parameter verbatim.
  const std::string log = EventLogToday();
  EXPECT_NE(log.find("收银交班:" + param), std::string::npos);
  EXPECT_NE(log.find("http 上传 [收银交班]:"), std::string::npos);
}

TEST_F(CashierHandover, ANegativeRemainderIsRefusedWithNothingStored) {
  InsertShiftWares();
  Figures figures;
  figures.sales = "9.00";
  // Only the last line (water, remainder -1) is negative; the cola line is valid, yet its stock
  // stays at 24, so the whole request is refused before any line is applied.
  const std::string param = Param(figures, {{"可口可乐500ml", 1, "3.00", 24, 3, 21},
                                           {"乐事原味薯片70g", 1, "7.50", 9, 0, 9},
                                           {"珍珠奶茶", 2, "10.00", 0, 0, 0},
                                           {"农夫山泉550ml", 1, "2.00", 30, 0, -1}});
  const std::u16string payload = FinishShift(param);
  EXPECT_EQ(OpRet(payload), 0);
  EXPECT_EQ(ErrString(payload), "剩余数量不能为负数, 交接班失败");
  const std::vector<Row> sections = Sections();
  ASSERT_EQ(sections.size(), 1u);
  // Nothing moved: the single section is still open, the stocks and the current shift are
  // unchanged, the server got no upload, and the log still records the request and its outcome.
  EXPECT_EQ(sections[0][1], "0") << "the open section was closed";
  EXPECT_EQ(StockOf(Cola()), "24");
  EXPECT_EQ(StockOf(Water()), "30");
  EXPECT_EQ(RawText(StorePath(), "select currentworksection from tbGlobal where ID=0"), "早班");
  EXPECT_EQ(TheDemoServer().GetFlat("/admin/uploads").count("uploads.0.check_id"), 0u);
  EXPECT_TRUE(WaitFor([&] {
    return EventLogToday().find("收银交班结果:剩余数量不能为负数, 交接班失败") != std::string::npos;
  }));
  EXPECT_NE(EventLogToday().find("收银交班:" + param), std::string::npos);
}

// `param` with the attribute `attr` of the first `element` written as `text`.
std::string WithAttr(std::string param, std::string_view element, std::string_view attr,
                     std::string_view text) {
  // The search starts at the first "<element ", so for FinshWorkSection the section's own sales is
  // hit, and for Item the first item's. The leading space and trailing `="` match whole attribute
  // names only; the value is replaced up to the next quote.
  const std::size_t at = param.find("<" + std::string(element) + " ");
  const std::string from = " " + std::string(attr) + "=\"";
  const std::size_t begin = param.find(from, at) + from.size();
  return param.replace(begin, param.find('"', begin) - begin, text);
}

// Figures no till could hold and counts beyond 32 bits are refused with the
// cashier's text before anything is stored or sent: the open section stays
// open, no stock changes, the server hears nothing.
TEST_F(CashierHandover, FiguresOutOfBoundsAreRefusedWithNothingStoredOrSent) {
  InsertShiftWares();
  Figures figures;
  figures.sales = "3.00";
  const std::string param = Param(figures, {{"可口可乐500ml", 1, "3.00", 24, 1, 23}});
  // The edge case below fixes the money bounds at ±100000000: 100000000.00 passes and 100000000.01
  // fails. Texts with units, NaN and infinities fail too.
  const char* const moneyTexts[] = {"1e39", "NaN",          "nan", "inf", "-inf", "-99999999999",
                                    "100000000.01", "abc", "3.00元"};
  // Counts must be whole numbers that fit in 32 bits: 2147483647 passes, 2147483648 fails, and
  // "1e3" or "1.5" are not accepted as counts.
  const char* const countTexts[] = {"2147483648", "99999999999", "1.5", "abc", "1e3"};
  const std::string money = "金额无效或超出范围, 交接班失败";
  const std::string count = "数量无效或超出范围, 交接班失败";
  struct Case {
    std::string name;
    std::string param;
    std::string error;
  };
  std::vector<Case> cases;
  // 9 money texts over six section attributes plus the item price give 63 cases; with 4 difference
  // texts, 15 count cases, 2 negatives and 2 sums, that is 86 in total.
  for (const char* text : moneyTexts) {
    for (const char* attr : {"pre", "sales", "active", "odd", "upload", "save"}) {
      cases.push_back({std::string(attr) + "=" + text,
                       WithAttr(param, "FinshWorkSection", attr, text), money});
    }
    cases.push_back({std::string("price=") + text, WithAttr(param, "Item", "price", text), money});
  }
  // The difference text is bounded by its number, so a well-formed prefix followed by an
  // out-of-range or non-numeric amount fails with the money text.
  for (const char* text : {"多了1e39", "少了inf", "多了NaN", "少了abc"}) {
    cases.push_back({std::string("error=") + text,
                     WithAttr(param, "FinshWorkSection", "error", text), money});
  }
  for (const char* text : countTexts) {
    for (const char* attr : {"count", "sales", "odd"}) {
      cases.push_back(
          {std::string(attr) + "=" + text, WithAttr(param, "Item", attr, text), count});
    }
  }
  // A negative remainder is not tested here, because it gets its own negative-remainder text (see
  // the test above).
  for (const char* attr : {"count", "sales"}) {
    cases.push_back({std::string(attr) + "=-1", WithAttr(param, "Item", attr, "-1"), count});
  }
  // Each line's 2000000000 fits in 32 bits, but the two add up to 4000000000, beyond 2147483647.
  cases.push_back({"units sold beyond 32 bits in all",
                   Param(figures, {{"可口可乐500ml", 1, "0", 24, 2000000000, 23},
                                   {"珍珠奶茶", 2, "0", 10, 2000000000, 9}}),
                   count});
  // 2000000 units at 100.00 make 200000000, twice the money bound, although every single field is
  // valid.
  cases.push_back({"takings beyond the bound in all",
                   Param(figures, {{"可口可乐500ml", 1, "100.00", 24, 2000000, 23}}), money});
  // All cases share one fixture; since each is refused, the store checks after the loop cover
  // every one of them at once.
  for (const Case& c : cases) {
    const std::u16string payload = FinishShift(c.param);
    EXPECT_EQ(OpRet(payload), 0) << c.name;
    EXPECT_EQ(ErrString(payload), c.error) << c.name;
  }
  // The last café login's opening amount stands for the page's `pre`, under
  // the same bounds.
  for (const char* text : {"inf", "1e39", "-99999999999"}) {
    // The session's opening amount replaces the page's pre, so out-of-bounds text there is refused
    // with the same money text.
    Service().Session().Update([&](SessionState& session) { session.openingAmount = U16(text); });
    const std::u16string payload = FinishShift(param);
    EXPECT_EQ(OpRet(payload), 0) << "opening amount " << text;
    EXPECT_EQ(ErrString(payload), money) << "opening amount " << text;
  }
  // Clearing the session's amount lets the page's pre stand again for the edge handover below.
  Service().Session().Update([](SessionState& session) { session.openingAmount.clear(); });
  const std::vector<Row> sections = Sections();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0][1], "0") << "the open section was closed";
  EXPECT_EQ(StockOf(Cola()), "24");
  EXPECT_EQ(RawText(StorePath(), "select currentworksection from tbGlobal where ID=0"), "早班");
  EXPECT_EQ(TheDemoServer().GetFlat("/admin/uploads").count("uploads.0.check_id"), 0u);

  // The bounds themselves still hand over.
  Figures edge = figures;
  // Each value sits exactly on a bound: upload and the difference at +/-100000000, save at
  // -100000000, count and remainder at 2147483647.
  edge.upload = "100000000.00";
  edge.save = "-100000000";
  edge.error = "少了100000000";
  const std::u16string payload =
      FinishShift(Param(edge, {{"可口可乐500ml", 1, "3.00", 2147483647, 1, 2147483647}}));
  ASSERT_EQ(OpRet(payload), 1) << U8(payload);
  // The stored difference is signed and has two decimals; the next section's pre is the negative
  // save.
  EXPECT_EQ(RawText(StorePath(), "select error from tbWareWorkSection where id=1"),
            "-100000000.00");
  EXPECT_EQ(RawText(StorePath(), "select pre from tbWareWorkSection where id=2"), "-100000000.0");
}

// A request without a FinshWorkSection element gets the generic failure text, and no section is
// closed or added.
TEST_F(CashierHandover, MissingRequestOrSettingsEndInTheUnknownFailure) {
  const std::u16string payload = FinishShift("<Other/>");
  EXPECT_EQ(OpRet(payload), 0);
  EXPECT_EQ(ErrString(payload), "未知异常");
  EXPECT_EQ(Sections().size(), 1u);
}

// Without a café login the page's opening amount stands; the difference is
// converted to the signed amount, whichever way the page wrote it.
TEST_F(CashierHandover, TheCashDifferenceIsStoredAndSentAsASignedAmount) {
  // Without a café login the page's pre 50 stands each time, even though every handover leaves 100
  // in the till for the next section.
  struct Case {
    const char* shown;
    const char* stored;
  } const cases[] = {{"多了1.5", "1.50"}, {"少了2", "-2.00"}, {"", "0"}, {"差不多", "0"},
                     {"多了", "0.00"}};
  InsertShiftWares();
  // Each case hands over once more, so the stored section id is the case number, and the server's
  // accepted index is one less.
  int section = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Figures figures;
    figures.error = c.shown;
    figures.sales = "3.00";
    const std::u16string payload =
        FinishShift(Param(figures, {{"可口可乐500ml", 1, "3.00", 24, 1, 23}}));
    ASSERT_EQ(OpRet(payload), 1) << U8(payload);
    const std::string id = std::to_string(section);
    // An empty text is stored as "0", while a prefix with no number is stored as "0.00", both sent
    // the same way.
    EXPECT_EQ(RawText(StorePath(), "select error from tbWareWorkSection where id=" + id), c.stored);
    EXPECT_EQ(RawText(StorePath(), "select pre from tbWareWorkSection where id=" + id), "50.0");
    const Flat uploads = TheDemoServer().GetFlat("/admin/uploads");
    ExpectFields(uploads, "accepted.cashier." + std::to_string(section - 1) + ".",
                 {{"check_id", StoredUuid(section)},
                  {"handover.errors_price", c.stored},
                  {"handover.pre_shelve", "50.00"}});
    ++section;
  }
}

// DifferenceText reads a prefix at the start of the text, then a number: a space after the prefix
// is allowed, "少了-2" flips to 2.00, "少了0.004" rounds to -0.00, and a bare word or any text before
// the prefix gives "0".
TEST_F(CashierHandover, DifferenceTextTable) {
  struct Case {
    const char* shown;
    const char* stored;
  } const cases[] = {{"多了1.5", "1.50"}, {"少了2", "-2.00"},  {"", "0"},
                     {"多了 3", "3.00"},  {"少了0.004", "-0.00"}, {"少了-2", "2.00"},
                     {"多", "0"},         {"x多了1", "0"}};
  for (const Case& c : cases) EXPECT_EQ(U8(DifferenceText(U16(c.shown))), c.stored) << c.shown;
}

// A store whose latest section was finished by an older run (and sent)
// first gets the open successor, which the handover then closes; the
// finished section is not closed a second time.
TEST_F(CashierHandover, AStoreWithoutAnOpenSectionGetsOneBeforeTheHandover) {
  InsertShiftWares();
  // Section 1 is made finished and sent, with 晚班 as its next shift, so the store has no open
  // section when the handover starts.
  RawExec(StorePath(),
          "update tbWareWorkSection set bFinish=1, bSaveToServer=1, save=80, "
          "nextSectionType='晚班', uuid='OLD-UUID', sales=9 where id=1");
  Figures figures;
  figures.sales = "3.00";
  const std::u16string payload =
      FinishShift(Param(figures, {{"可口可乐500ml", 1, "3.00", 24, 1, 23}}));
  ASSERT_EQ(OpRet(payload), 1) << U8(payload);
  const std::vector<Row> sections = Sections();
  // Three sections: the old finished one, the successor the handover created and closed, and the
  // new open one.
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0][4], "9.0") << "the finished section was closed again";
  EXPECT_EQ(sections[0][11], "OLD-UUID");
  EXPECT_EQ(sections[1][1], "1");
  EXPECT_EQ(sections[1][4], "3.0");
  // The successor takes the finished section's next shift as its own type, and its uuid is the one
  // the server accepted.
  EXPECT_EQ(sections[1][8], "晚班") << "the successor did not take the next shift";
  EXPECT_EQ(sections[2][1], "0");
  ExpectFields(TheDemoServer().GetFlat("/admin/uploads"), "accepted.cashier.0.",
               {{"check_id", sections[1][11]}, {"handover.relief", "晚班"}});
}

// Two handovers started together: whichever way they interleave, no
// section is closed twice and every success is one finished section.
TEST_F(CashierHandover, TwoHandoversAtOnceNeverCloseOneSectionTwice) {
  InsertShiftWares();
  Figures figures;
  figures.sales = "3.00";
  const std::string param = Param(figures, {{"可口可乐500ml", 1, "3.00", 24, 1, 23}});
  // Both 5/1 calls return 1 on acceptance; the handover outcomes arrive later as cb-1-4 on the
  // page, tagged "a" and "b".
  ASSERT_EQ(OpRet(Call(5, 1, param, "a")), 1);
  ASSERT_EQ(OpRet(Call(5, 1, param, "b")), 1);
  // AwaitCode waits for a cb-1-4 beyond the first one, so both outcomes are on the page before
  // they are counted.
  AwaitCode(u"cb-1-4", 1);
  int succeeded = 0;
  for (const RecordedCall& call : page.Calls()) {
    if (call.code == u"cb-1-4") succeeded += OpRet(call.payload);
  }
  ASSERT_GE(succeeded, 1);
  const std::vector<Row> sections = Sections();
  // Each success closes exactly one section and opens its successor, so there is one section more
  // than there were successes.
  ASSERT_EQ(sections.size(), static_cast<size_t>(succeeded) + 1);
  std::set<std::string> uuids;
  for (size_t i = 0; i < sections.size(); ++i) {
    // Only the last section is open; all before it are finished, and no uuid repeats, so no
    // section was closed twice.
    EXPECT_EQ(sections[i][1], i + 1 < sections.size() ? "1" : "0");
    uuids.insert(sections[i][11]);
  }
  EXPECT_EQ(uuids.size(), sections.size());
  // The server has an accepted entry for the last success, at index succeeded − 1.
  EXPECT_EQ(TheDemoServer().GetFlat("/admin/uploads").count(
                "accepted.cashier." + std::to_string(succeeded - 1) + ".check_id"),
            1u);
}

// What keeps two racing handovers apart: the store closes only the latest
// open section, and the whole handover rolls back when it is not.
TEST_F(CashierHandover, TheStoreClosesOnlyTheLatestOpenSection) {
  InsertShiftWares();
  WareWorkSectionInfo closed;
  // The store is driven directly, without the operation: first it closes section 1 with the cola
  // at 20 and opens the 中班 successor.
  ASSERT_TRUE(Store().QueryCurrentWareWorkSection(closed));
  closed.bFinish = true;
  closed.sales = 3.0f;
  WareWorkSectionInfo next;
  next.id = closed.id + 1;
  next.sectionType = U16("中班");
  ASSERT_TRUE(Store().FinishWareWorkSection(closed, {{U16("可口可乐500ml"), 20, false}}, next));
  closed.sales = 99.0f;
  next.sectionType = U16("晚班");
  // The same closed section is no longer the latest open one, so the second close is refused.
  EXPECT_FALSE(Store().FinishWareWorkSection(closed, {{U16("可口可乐500ml"), 1, false}}, next));
  const std::vector<Row> sections = Sections();
  ASSERT_EQ(sections.size(), 2u);
  // Nothing of the refused close remains: sales stays 3.0, the successor keeps 中班, the cola stays
  // at 20 and the current shift stays 中班.
  EXPECT_EQ(sections[0][4], "3.0");
  EXPECT_EQ(sections[1][8], "中班");
  EXPECT_EQ(StockOf(Cola()), "20");
  EXPECT_EQ(RawText(StorePath(), "select currentworksection from tbGlobal where ID=0"), "中班");
  EXPECT_TRUE(Store().IsOpen()) << "a refused handover closed the store";
}

// Repeated names: the map keeps the last line, both enter the sums.
TEST_F(CashierHandover, ARepeatedLineIsSummedTwiceAndHandedOverOnce) {
  InsertShiftWares();
  Figures figures;
  figures.sales = "18.00";
  // Two cola lines sell 2 and 3; both enter the sums, but only the later line's remainder, 20,
  // reaches the stock and the upload.
  const std::u16string payload = FinishShift(Param(figures, {{"可口可乐500ml", 1, "3.00", 24, 2, 22},
                                                            {"珍珠奶茶", 2, "10.00", 10, 1, 9},
                                                            {"可口可乐500ml", 1, "3.00", 24, 3, 20}}));
  ASSERT_EQ(OpRet(payload), 1) << U8(payload);
  EXPECT_EQ(Sections()[0][5], "15.0");  // 2 × 3.00 + 3 × 3.00
  EXPECT_EQ(Sections()[0][6], "10.0");
  EXPECT_EQ(StockOf(Cola()), "20");
  const Flat uploads = TheDemoServer().GetFlat("/admin/uploads");
  // The upload lists the cola once, from its last line: handover_num 20 and this_sale 3.
  ExpectFields(uploads, "accepted.cashier.0.goods.0.",
               {{"goods_name", "可口可乐500ml"}, {"handover_num", "20"}, {"this_sale", "3"}});
  ExpectFields(uploads, "accepted.cashier.0.goods.1.", {{"goods_name", "珍珠奶茶"}});
  EXPECT_EQ(uploads.count("accepted.cashier.0.goods.2.goods_name"), 0u);
}

// Quick mode: ordinary wares are counted per type and price in the
// combined stock; made-to-order wares still one by one.
TEST_F(CashierHandover, QuickModeHandsOverCombinedStockRows) {
  InsertShiftWares();
  // Handover mode 2 is the quick mode; the combined stock starts with 40 drinks at 3.00 and 12
  // snacks at 7.50.
  ASSERT_TRUE(SetHandoverMode(2));
  ASSERT_TRUE(Store().InserCombinStock({{1, 3.0f, 40, U16("3.00元饮料"), U16("饮料")},
                                        {2, 7.5f, 12, U16("7.50元零食"), U16("零食")}}));
  Sell(Cola(), 4);
  Sell(Chips(), 2);
  Sell(Tea(), 1);
  std::vector<Item> items = LinesFromForm(FormPayload(), {{"7.50元零食", 1}});
  ASSERT_EQ(items.size(), 3u);  // the tea, then the two combined rows
  // A line the combined stock does not know: only in the sums.
  items.push_back({"农夫山泉550ml", 1, "2.00", 30, 2, 28});
  Figures figures;
  figures.sales = "41.00";
  const std::u16string payload = FinishShift(Param(figures, items));
  ASSERT_EQ(OpRet(payload), 1) << U8(payload);

  EXPECT_EQ(Sections()[0][5], "31.0");  // 4 × 3.00 + 2 × 7.50 + 2 × 2.00
  EXPECT_EQ(Sections()[0][6], "10.0");
  // The remainders land in the combined stock by type id, while the cola's own stock stays at 24.
  EXPECT_EQ(RawText(StorePath(), "select stock from tbCombinModeWareStock where typeid=1"), "36");
  EXPECT_EQ(RawText(StorePath(), "select stock from tbCombinModeWareStock where typeid=2"), "9");
  EXPECT_EQ(StockOf(Tea()), "9");
  EXPECT_EQ(StockOf(Water()), "30") << "quick mode counts ordinary wares in the combined stock";
  EXPECT_EQ(StockOf(Cola()), "24");

  const Flat uploads = TheDemoServer().GetFlat("/admin/uploads");
  // The combined rows are uploaded with goods id 0, number 0 and no unit name, and they come
  // before the tea in name order.
  const Fields goods[] = {
      {{"goods_id", "0"}, {"properties_id", "1"}, {"class_id", "1"}, {"class_name", "饮料"},
       {"goods_name", "3.00元饮料"}, {"unit_name", ""}, {"rebate", "3.00"}, {"take_num", "40"},
       {"handover_num", "36"}, {"this_sale", "4"}, {"number", "0"}},
      {{"goods_id", "0"}, {"properties_id", "1"}, {"class_id", "2"}, {"class_name", "零食"},
       {"goods_name", "7.50元零食"}, {"unit_name", ""}, {"rebate", "7.50"}, {"take_num", "12"},
       {"handover_num", "9"}, {"this_sale", "2"}, {"number", "0"}},
      {{"goods_id", "1301"}, {"properties_id", "2"}, {"class_id", "4"}, {"class_name", "奶茶"},
       {"goods_name", "珍珠奶茶"}, {"take_num", "10"}, {"handover_num", "9"}, {"this_sale", "1"}},
  };
  for (size_t i = 0; i < std::size(goods); ++i) {
    SCOPED_TRACE("goods item " + std::to_string(i));
    ExpectFields(uploads, "accepted.cashier.0.goods." + std::to_string(i) + ".", goods[i]);
  }
  // The water line has no combined row, so it is not uploaded; the goods end after three items,
  // while the money sums still include it.
  EXPECT_EQ(uploads.count("accepted.cashier.0.goods.3.goods_id"), 0u);
  ExpectFields(uploads, "accepted.cashier.0.handover.",
               {{"sale_normal_money", "31.00"}, {"sale_nowdo_money", "10.00"}});
}

}  // namespace

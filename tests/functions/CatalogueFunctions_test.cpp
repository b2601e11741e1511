// Family 1 end to end: requests through CallFunction on a real store.
#include <gtest/gtest.h>

#include "envelope/CallHead.h"
#include "functions/FunctionsFixture.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"

namespace {

class CatalogueFunctions : public FunctionsTest {};

// The store stays unopened, so every store-backed sub-ID takes its failure path.
class CatalogueFunctionsWithoutStore : public FunctionsTest {
protected:
  bool OpenStoreAtStart() const override { return false; }
};

constexpr std::string_view kWares = "/FUNCTION/ReturnValue/WareList/Wares";
constexpr std::string_view kTypes = "/FUNCTION/ReturnValue/WareList/WareType";

TEST_F(CatalogueFunctions, WareListAnswersInTheFixedLayout) {
  ASSERT_TRUE(Store().InserWareType({{1, U16("饮料"), true}}));
  ASSERT_TRUE(Store().InsertWare({MakeWare(1, 1, "可乐")}));
  // The whole reply is compared as CRLF-separated lines: RetID echoes "r1", count is "1", the
  // price has two decimals, and an empty ErrString closes itself.
  EXPECT_EQ(
      Call(1, 0, {}, "r1"),
      CrLfLines({"<FUNCTION>", "<Head>", "<MainID>1</MainID>", "<SubID>0</SubID>",
                 "<RetID>r1</RetID>", "</Head>", "<ReturnValue>", "<OPRet>1</OPRet>", "<WareList>",
                 "<WareType>", R"(<type id="1" name="饮料"/>)", "</WareType>", "<Wares>",
                 R"(<Ware id="1" typeid="1" name="可乐" count="1" price="3.50"/>)", "</Wares>",
                 "</WareList>", "<ErrString/>", "</ReturnValue>", "</FUNCTION>"}));
}

// Twelve usable types and one unusable: the counter shows nine.
TEST_F(CatalogueFunctions, WareListAndTypeListShowTheFirstNineUsableTypesOnly) {
  std::vector<WareTypeInfo> types;
  for (int id = 1; id <= 12; ++id) types.push_back({id, U16("类型" + std::to_string(id)), true});
  // The unusable type 20 goes in first, yet the listed types are still 1 to 9 in id order.
  types.insert(types.begin(), {20, U16("停用"), false});
  ASSERT_TRUE(Store().InserWareType(types));
  // Ware 10 shows; 11 is unusable; 12 shows even with 2 as its fifth argument; 13 sits in type 10,
  // past the ninth; 14 belongs to unusable type 20. That leaves 10 and 12.
  ASSERT_TRUE(Store().InsertWare({MakeWare(10, 1, "可乐"), MakeWare(11, 1, "雪碧", false),
                                  MakeWare(12, 9, "奶茶", true, 2), MakeWare(13, 10, "薯片"),
                                  MakeWare(14, 20, "旧货")}));
  Strings nine;
  for (int id = 1; id <= 9; ++id) nine.push_back(std::to_string(id) + "|类型" + std::to_string(id));

  const std::u16string list = Call(1, 0);
  EXPECT_EQ(OpRet(list), 1);
  EXPECT_EQ(Rows(list, kTypes, "type", {"id", "name"}), nine);
  EXPECT_EQ(Rows(list, kWares, "Ware", {"id", "typeid", "name", "count", "price"}),
            (Strings{"10|1|可乐|1|3.50", "12|9|奶茶|1|3.50"}));

  // The 1/1 type list gives the same nine types as the 1/0 ware list.
  const std::u16string typeList = Call(1, 1);
  EXPECT_EQ(OpRet(typeList), 1);
  EXPECT_EQ(Rows(typeList, "/FUNCTION/ReturnValue/WareTypeList", "type", {"id", "name"}), nine);
}

// The ware list as the document editor writes it, one element at a time,
// each type's wares read by their own query: the reply 1/0 must stay byte
// for byte what this builds.
std::u16string WareListByDocument(CLocalDB& store, std::u16string_view retId) {
  // Append adds an element at the current level and Enter steps into it. The type elements
  // therefore sit under WareType, and Leave returns to WareList so that Wares becomes WareType's
  // sibling.
  CXmlDoc body;
  body.Parse(u"");
  body.Append(u"WareList");
  body.Enter();
  body.Append(u"WareType");
  body.Enter();
  std::vector<WareTypeInfo> types;
  // At most nine types are asked for; the wares below follow only these types.
  EXPECT_TRUE(store.QueryWareType(types, 9));
  for (const WareTypeInfo& type : types) {
    body.Append(u"type");
    body.SetAttr(u"id", type.id);
    body.SetAttr(u"name", type.name);
  }
  body.Leave();
  body.Append(u"Wares");
  body.Enter();
  for (const WareTypeInfo& type : types) {
    std::vector<WareInfo> wares;
    // Wares are read per type, so the reply groups them by type order rather than by id.
    EXPECT_TRUE(store.QueryWareByType(wares, type.id));
    for (const WareInfo& ware : wares) {
      if (!ware.usable) continue;
      body.Append(u"Ware");
      body.SetAttr(u"id", ware.id);
      body.SetAttr(u"typeid", ware.typeId);
      body.SetAttr(u"name", ware.name);
      // Count is always written as 1, whatever the ware's stock.
      body.SetAttr(u"count", 1);
      body.SetAttr(u"price", Helpers::MoneyText(ware.price));
    }
  }
  CXmlDoc reply;
  // Passing true writes OPRet 1; retId is given raw and escaped by the builder.
  return BuildReply(reply, CallHead{1, 0, std::u16string(retId)}, true, body.GetText());
}

// Names the markup must escape, surrogate pairs, empty names, prices that
// round, wares stored out of id order, deleted and unusable wares, wares of
// types beyond the ninth or of an unusable type.
TEST_F(CatalogueFunctions, WareListIsByteForByteWhatTheDocumentWrites) {
  std::vector<WareTypeInfo> types;
  // Types are stored from 12 down to 1 under names holding <, >, &, ' and ", so both escaping and
  // ordering are checked.
  for (int id = 12; id >= 1; --id) types.push_back({id, U16("类型<" + std::to_string(id) + ">&'\""), true});
  types.push_back({30, U16("停用"), false});
  ASSERT_TRUE(Store().InserWareType(types));
  std::vector<WareInfo> wares;
  const char* names[] = {"可乐", "A&B <特价>", "\"引号\" 'x'", "", "🍵奶茶", "薯片\r\n大包", "]]>", "&amp;"};
  const float prices[] = {0.0f, 0.005f, 2.675f, 99999.99f, -1.5f, 3.5f, 1e7f, 0.1f};
  // Since 37 and 120 share no factor, ids cover 1 to 120 once each. For example, i=1 gives id 38
  // in type 2, named "A&B <特价>", usable, fifth argument 1, price 0.005. Types are i%14+1, so types
  // 13 and 14 do not exist; every ninth ware is unusable and every eleventh is deleted.
  for (int i = 0; i < 120; ++i) {
    const int id = (i * 37) % 120 + 1;  // stored out of id order
    WareInfo ware = MakeWare(id, i % 14 + 1, names[i % 8], i % 9 != 0, i % 3 == 0 ? 2 : 1, prices[i % 8]);
    ware.isdel = i % 11 == 0;
    wares.push_back(ware);
  }
  wares.push_back(MakeWare(500, 30, "停用类的货"));
  ASSERT_TRUE(Store().InsertWare(wares));
  // The request's RetID is escaped markup and the expected reply is built from the raw "list&1",
  // so the head is decoded on read and escaped again on write.
  EXPECT_EQ(Call(1, 0, {}, "list&amp;1"), WareListByDocument(Store(), u"list&1"));
}

// Three states — nothing stored, a type without wares, and only an unusable ware — must each match
// the reference's empty elements.
TEST_F(CatalogueFunctions, EmptyCataloguesListByteForByteWhatTheDocumentWrites) {
  EXPECT_EQ(Call(1, 0), WareListByDocument(Store(), u""));
  ASSERT_TRUE(Store().InserWareType({{1, U16("饮料"), true}}));
  EXPECT_EQ(Call(1, 0), WareListByDocument(Store(), u""));
  ASSERT_TRUE(Store().InsertWare({MakeWare(1, 1, "停售", false)}));
  EXPECT_EQ(Call(1, 0), WareListByDocument(Store(), u""));
}

TEST_F(CatalogueFunctions, WareCountListsUsableWaresOfExactlyThatName) {
  // Ware 2 shares the name but is unusable, and ware 3 only starts with it, so "可乐" must find ware
  // 1 alone.
  ASSERT_TRUE(Store().InsertWare({MakeWare(1, 1, "可乐"), MakeWare(2, 1, "可乐", false),
                                  MakeWare(3, 1, "可乐罐"), MakeWare(4, 1, R"(A<&"'B)")}));
  struct Case {
    const char* name;
    std::string param;
    Strings ids;
  } cases[] = {
      {"exact name", R"(<QueryWareCount name="可乐"/>)", {"1"}},
      {"escaped markup in the name", R"(<QueryWareCount name="A&lt;&amp;&quot;&apos;B"/>)", {"4"}},
      {"quote injection", R"(<QueryWareCount name="x' or '1'='1"/>)", {}},
      {"no element", "<Other/>", {}},
  };
  for (const Case& c : cases) {
    const std::u16string reply = Call(1, 2, c.param);
    EXPECT_EQ(OpRet(reply), 1) << c.name;
    EXPECT_EQ(Rows(reply, "/FUNCTION/ReturnValue/QueryWareCount", "Ware", {"id"}), c.ids) << c.name;
  }
  const std::u16string markup = Call(1, 2, R"(<QueryWareCount name="A&lt;&amp;&quot;&apos;B"/>)");
  // The reply carries the name back with all five entities escaped.
  EXPECT_NE(markup.find(uR"(name="A&lt;&amp;&quot;&apos;B")"), std::u16string::npos);
}

// 可乐 and 口粮 have the first letters KL; 口粮 also carries the barcode "kl".
TEST_F(CatalogueFunctions, SearchFollowsTheFirstLetterAndBarcodeRules) {
  // 可乐 and 口粮 both abbreviate to KL, 可乐罐 is unusable, and 口粮 and 雪碧 carry the barcode "kl".
  ASSERT_TRUE(Store().InsertWare({MakeWare(1, 1, "可乐", true, 1, 3.5f, "690001"),
                                  MakeWare(2, 1, "口粮", true, 1, 3.5f, "kl"),
                                  MakeWare(3, 1, "可乐罐", false, 1, 3.5f, "690003"),
                                  MakeWare(4, 1, "雪碧", true, 1, 3.5f, "kl"),
                                  MakeWare(5, 1, "Cola", true, 1, 3.5f, "690005")}));
  struct Case {
    const char* name;
    const char* firstChars;
    const char* barcode;
    Strings ids;
  } cases[] = {
      {"letters, then the same text as barcode", "kl", "", {"1", "2", "2", "4"}},
      {"letters in upper case", "KL", "", {"1", "2"}},
      {"latin name", "co", "", {"5"}},
      {"one letter searches nothing", "k", "", {}},
      {"one letter leaves the barcode", "k", "690001", {"1"}},
      {"barcode only", "", "690005", {"5"}},
      {"unusable ware by barcode", "", "690003", {}},
      {"nothing asked", "", "", {}},
      {"unknown barcode", "", "999", {}},
      {"quote injection in letters", "' or '1'='1", "", {}},
      {"percent wildcards", "%%", "", {}},
      {"underscore wildcards", "__", "", {}},
      {"wildcard after a letter", "k%", "", {}},
      {"quote injection in barcode", "", "' or '1'='1", {}},
      {"wildcard barcode", "", "%", {}},
  };
  for (const Case& c : cases) {
    const std::string param = std::string(R"(<QueryWare byfirstchar=")") + c.firstChars +
                              R"(" bybarcode=")" + c.barcode + R"("/>)";
    const std::u16string reply = Call(1, 5, param);
    EXPECT_EQ(OpRet(reply), 1) << c.name;
    EXPECT_EQ(Rows(reply, "/FUNCTION/ReturnValue/QueryWare", "Ware", {"id"}), c.ids) << c.name;
  }
  // Without any parameter the search answers an empty list.
  EXPECT_EQ(Rows(Call(1, 5), "/FUNCTION/ReturnValue/QueryWare", "Ware", {"id"}), Strings{});
}

TEST_F(CatalogueFunctions, SetWareStockWritesTheCountOfOneWare) {
  ASSERT_TRUE(
      Store().InsertWare({MakeWare(0, 1, "零号"), MakeWare(1, 1, "可乐"), MakeWare(2, 1, "雪碧")}));
  // Cases run in order on one store, so each row's expected stocks include the writes of the rows
  // before it; the untouched wares stay at 10.
  struct Case {
    const char* name;
    std::string param;
    int ware0, ware1, ware2;
  } cases[] = {
      {"id and count", R"(<SetWareCount id="1" count="100"/>)", 10, 100, 10},
      {"unknown id changes nothing", R"(<SetWareCount id="999" count="5"/>)", 10, 100, 10},
      {"count without digits reads 0", R"(<SetWareCount id="2" count="abc"/>)", 10, 100, 0},
      {"trailing text after the id", R"(<SetWareCount id="1 or 1=1" count="7"/>)", 10, 7, 0},
      {"no element reads id 0 and count 0", "<Other/>", 0, 7, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpRet(Call(1, 4, c.param)), 1) << c.name;
    EXPECT_EQ(Store().GetWareByID(0)->stock, c.ware0) << c.name;
    EXPECT_EQ(Store().GetWareByID(1)->stock, c.ware1) << c.name;
    EXPECT_EQ(Store().GetWareByID(2)->stock, c.ware2) << c.name;
  }
}

TEST_F(CatalogueFunctions, OrderListShowsUsablePackagedWaresInDisplayOrder) {
  ASSERT_TRUE(Store().InserWareType({{1, U16("饮料"), true}}));
  std::vector<WareInfo> wares = {MakeWare(1, 1, "可乐"), MakeWare(2, 1, "奶茶", true, 2),
                                 MakeWare(3, 99, "雪碧", true, 1, 2.0f),
                                 MakeWare(4, 1, "停售", false)};
  // Orders 3, 1, 2, 0 are given to wares 1 to 4. Ware 2 has 2 as its fifth argument and ware 4 is
  // unusable, so only 3 (order 2) and then 1 (order 3) remain; ware 3's type 99 does not exist, so
  // its typename is empty.
  const int orders[] = {3, 1, 2, 0};
  for (size_t i = 0; i < wares.size(); ++i) wares[i].orderId = orders[i];
  ASSERT_TRUE(Store().InsertWare(wares));
  const std::u16string reply = Call(1, 6);
  EXPECT_EQ(OpRet(reply), 1);
  EXPECT_EQ(Rows(reply, "/FUNCTION/ReturnValue/OrderWareList", "Ware",
                 {"id", "orderid", "typename", "name", "price"}),
            (Strings{"3|2||雪碧|2.00", "1|3|饮料|可乐|3.50"}));
}

// The display order list as the document editor writes it, from the wares
// read whole: the reply 1/6 must stay byte for byte what this builds.
std::u16string OrderWareListByDocument(CLocalDB& store, std::u16string_view retId) {
  CXmlDoc body;
  body.Parse(u"");
  body.Append(u"OrderWareList");
  body.Enter();
  std::vector<WareInfo> wares;
  EXPECT_TRUE(store.QueryWareByOrder(wares));
  for (const WareInfo& ware : wares) {
    // Wares whose properties is not 1 are left out, as ware 2 is above.
    if (ware.properties != 1) continue;
    std::u16string typeName;
    // The return value is ignored, so a missing type leaves typeName empty and yields typename="".
    store.QueryWareTypeNameById(ware.typeId, typeName);
    body.Append(u"Ware");
    body.SetAttr(u"id", ware.id);
    body.SetAttr(u"orderid", ware.orderId);
    body.SetAttr(u"typename", typeName);
    body.SetAttr(u"name", ware.name);
    body.SetAttr(u"price", Helpers::MoneyText(ware.price));
  }
  CXmlDoc reply;
  return BuildReply(reply, CallHead{1, 6, std::u16string(retId)}, true, body.GetText());
}

// Names and type names the markup must escape, a missing type, equal and
// negative orders, made-to-order, deleted and unusable wares, prices that
// round; and the empty catalogue.
TEST_F(CatalogueFunctions, OrderListIsByteForByteWhatTheDocumentWrites) {
  EXPECT_EQ(Call(1, 6), OrderWareListByDocument(Store(), u""));
  // One type name needs escaping, one is empty and one type is unusable.
  ASSERT_TRUE(Store().InserWareType({{1, U16("饮料<冷>&'\""), true}, {2, U16(""), true}, {3, U16("停用"), false}}));
  std::vector<WareInfo> wares;
  const char* names[] = {"可乐", "A&B <特价>", "\"引号\" 'x'", "", "🍵奶茶", "薯片\r\n大包", "]]>", "&amp;"};
  const float prices[] = {0.0f, 0.005f, 2.675f, 99999.99f, -1.5f, 3.5f, 1e7f, 0.1f};
  // Ids cover 1 to 90 once each, because 37 and 90 share no factor. Types i%5 include the missing
  // 0 and 4, and orderId runs from -3 to 9 with ties. For example, i=2 gives id 75 in the
  // empty-named type 2 with order -2.
  for (int i = 0; i < 90; ++i) {
    const int id = (i * 37) % 90 + 1;  // stored out of id order
    WareInfo ware = MakeWare(id, i % 5, names[i % 8], i % 9 != 0, i % 4 == 0 ? 2 : 1, prices[i % 8]);
    ware.orderId = (i * 7) % 13 - 3;  // ties and negative orders
    ware.isdel = i % 11 == 0;
    wares.push_back(ware);
  }
  ASSERT_TRUE(Store().InsertWare(wares));
  EXPECT_EQ(Call(1, 6, {}, "order&amp;1"), OrderWareListByDocument(Store(), u"order&1"));
}

TEST_F(CatalogueFunctions, SetWareOrderStoresEveryItemAndCallsBackWithItsHead) {
  ASSERT_TRUE(Store().InsertWare({MakeWare(1, 1, "可乐"), MakeWare(2, 1, "雪碧")}));
  const std::u16string reply = Call(
      1, 3,
      R"(<SetWareOrder><Item wareid="1" order="5"/><Item wareid="2" order="4"/></SetWareOrder>)",
      "order-1");
  // 1/3 answers at once with OPRet 1 and no SetWareOrder body; the outcome arrives in the
  // callback.
  EXPECT_EQ(OpRet(reply), 1);
  EXPECT_FALSE(HasElement(reply, "/FUNCTION/ReturnValue/SetWareOrder"));
  // This waits for the first recorded callback, which must be "cb-1-8" and repeat the request's
  // head and RetID.
  const RecordedCall callback = AwaitCallback(1);
  EXPECT_EQ(callback.code, u"cb-1-8");
  EXPECT_EQ(ValueAt(callback.payload, "/FUNCTION/Head/MainID"), "1");
  EXPECT_EQ(ValueAt(callback.payload, "/FUNCTION/Head/SubID"), "3");
  EXPECT_EQ(ValueAt(callback.payload, "/FUNCTION/Head/RetID"), "order-1");
  EXPECT_EQ(OpRet(callback.payload), 1);
  EXPECT_EQ(Store().GetWareByID(1)->orderId, 5);
  EXPECT_EQ(Store().GetWareByID(2)->orderId, 4);
}

TEST_F(CatalogueFunctions, SetWareOrderAnswersTheOutcomeOfTheLastItem) {
  ASSERT_TRUE(
      Store().InsertWare({MakeWare(1, 1, "可乐"), MakeWare(2, 1, "雪碧"), MakeWare(3, 1, "奶茶")}));
  // The trigger aborts any update of ware 3, so its order writes fail while the others succeed.
  RawExec(StorePath(),
          "CREATE TRIGGER refuse_ware_3 BEFORE UPDATE ON tbWare WHEN NEW.id = 3 "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  struct Case {
    const char* name;
    std::string param;
    int result;
  } cases[] = {
      {"last item fails",
       R"(<SetWareOrder><Item wareid="1" order="7"/><Item wareid="2" order="8"/><Item wareid="3" order="9"/></SetWareOrder>)",
       0},
      {"a failure before the last item",
       R"(<SetWareOrder><Item wareid="3" order="9"/><Item wareid="2" order="6"/></SetWareOrder>)",
       1},
      {"no item", "<SetWareOrder/>", 0},
      {"no SetWareOrder", "<Other/>", 0},
  };
  size_t calls = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(OpRet(Call(1, 3, c.param)), 1) << c.name;
    // The immediate reply is always 1; the calls counter picks out each case's own callback.
    EXPECT_EQ(OpRet(AwaitCallback(++calls).payload), c.result) << c.name;
  }
  // Ware 2 ends at 6 because the second case overwrote the 8; ware 3 never changed.
  EXPECT_EQ(Store().GetWareByID(1)->orderId, 7);
  EXPECT_EQ(Store().GetWareByID(2)->orderId, 6);
  EXPECT_EQ(Store().GetWareByID(3)->orderId, 0);
}

TEST_F(CatalogueFunctions, TastesAnswerAnEmptyTasteWhileNoneIsStored) {
  const std::u16string none = Call(1, 7);
  EXPECT_EQ(OpRet(none), 1);
  // With nothing stored, the reply still carries an empty taste attribute.
  EXPECT_NE(none.find(u"<QueryTaste taste=\"\"/>"), std::u16string::npos);
  ASSERT_TRUE(Store().InserTaste(U16("少冰,去冰,热")));
  const std::u16string stored = Call(1, 7);
  EXPECT_EQ(OpRet(stored), 1);
  EXPECT_EQ(AttrAt(stored, "/FUNCTION/ReturnValue/QueryTaste", "taste"), "少冰,去冰,热");
}

TEST_F(CatalogueFunctionsWithoutStore, StoreFailuresShowAsOpRetZero) {
  const std::u16string list = Call(1, 0);
  EXPECT_EQ(OpRet(list), 0);
  CXmlDoc body;  // what the document editor wrote when the types could not be read
  body.Parse(u"");
  body.Append(u"WareList");
  body.Enter();
  body.Append(u"WareType");
  body.Enter();
  CXmlDoc reply;
  // The failed 1/0 reply holds an empty WareType, no Wares element and OPRet 0.
  EXPECT_EQ(list, BuildReply(reply, CallHead{1, 0, u""}, false, body.GetText()));
  EXPECT_TRUE(HasElement(list, std::string(kTypes)));
  EXPECT_FALSE(HasElement(list, std::string(kWares)));
  struct Case {
    int subId;
    const char* param;
    int result;
  } cases[] = {
      {1, "", 0},
      {2, R"(<QueryWareCount name="可乐"/>)", 0},
      {4, R"(<SetWareCount id="1" count="1"/>)", 0},
      {5, R"(<QueryWare byfirstchar="kl" bybarcode=""/>)", 1},
      {6, "", 0},
      {7, "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OpRet(Call(1, c.subId, c.param)), c.result) << c.subId;
  EXPECT_EQ(AttrAt(Call(1, 7), "/FUNCTION/ReturnValue/QueryTaste", "taste"), "");
  // When the store fails, the taste attribute is left out entirely, unlike the empty attribute
  // written at the start of the test above.
  EXPECT_EQ(Call(1, 7).find(u"taste="), std::u16string::npos);
}

TEST_F(CatalogueFunctions, UnknownSubIdsAnswerNothing) {
  // An unknown sub-ID, whether negative or large, gives an empty string rather than an error
  // reply.
  for (int subId : {8, 9, -1, 100}) EXPECT_EQ(Call(1, subId), u"") << subId;
}

}  // namespace

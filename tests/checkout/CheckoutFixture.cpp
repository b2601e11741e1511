/*
 * Implements the checkout fixture and its helpers. One work directory is made per process and
 * checked by a global test environment. Request helpers build Checkout markup and read reply
 * envelopes. Per test, SetUp clears the store files, hands the spacing clock the fixture's
 * counter, starts the service with the recording page and print host, logs in with 2/3 and fills
 * the catalogue. Checkout pairs each 4/2 with the next callback by counting callbacks. TearDown
 * stops and destroys the service and unhooks the host window and clock.
 */
#include "checkout/CheckoutFixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/Envelope.h"
#include "common/WorkDirFixture.h"
#include "config/CGlobalConfig.h"
#include "envelope/CMainWndMgr.h"
#include "operations/CheckoutSpacing.h"
#include "service/CServiceManager.h"
#include "store/sqlite3x.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"

namespace fs = std::filesystem;

namespace {

// Checks once, before any test, that the directory holds the client configuration and the 58mm
// template, and deletes the whole directory after the last test.
class WorkDirEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    ASSERT_FALSE(CheckoutWorkDir().empty());
    ASSERT_TRUE(fs::exists(CheckoutWorkDir() + "ClientConfig.xml"));
    ASSERT_TRUE(fs::exists(CheckoutWorkDir() + "templates/Xiaopiao58.grid"));
  }
  void TearDown() override { WorkDirFixture::Remove(CheckoutWorkDir()); }
};

// Registering during static initialisation is what makes gtest run the environment; gtest then
// owns the object.
[[maybe_unused]] ::testing::Environment* const g_workDir =
    ::testing::AddGlobalTestEnvironment(new WorkDirEnvironment);

// The error_code overloads keep an unreadable directory or a file that cannot be removed from
// throwing; files other than .dat are kept.
void RemoveDataFiles() {
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(CheckoutWorkDir(), ignored)) {
    if (entry.path().extension() == ".dat") fs::remove(entry.path(), ignored);
  }
}

// Attr("count", "3") gives ` count="3"`; the leading space lets attributes be appended one after
// another. Values go in as they are, unescaped.
std::string Attr(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + std::string(value) + "\"";
}

WareInfo MakeWare(int id, int typeId, std::string_view name, float price, int properties,
                  bool deleted = false, bool usable = true) {
  WareInfo ware;
  ware.id = id;
  ware.typeId = typeId;
  ware.name = U16(name);
  ware.usable = usable;
  ware.price = price;
  ware.properties = properties;
  ware.isdel = deleted;
  ware.stock = 20;
  return ware;
}

// Types are inserted first and `&&` skips the wares when that fails. kNoType points at type 77,
// which neither inserted type has.
bool FillCatalogue(CLocalDB& db) {
  const bool types = db.InserWareType({{1, u"饮料", true}, {2, u"小吃", true}});
  return types && db.InsertWare({MakeWare(Ware::kCola, 1, "可乐", 3.5f, 1),
                                 MakeWare(Ware::kMilkTea, 1, "奶茶", 6.0f, 2),
                                 MakeWare(Ware::kNoodles, 2, "泡面", 5.0f, 1),
                                 MakeWare(Ware::kDeleted, 1, "旧果汁", 4.0f, 1, true),
                                 MakeWare(Ware::kNoType, 77, "散装糖", 1.0f, 1),
                                 MakeWare(Ware::kFriedRice, 2, "炒饭", 12.0f, 2),
                                 MakeWare(Ware::kUnusable, 1, "停售奶昔", 8.0f, 1, false, false)});
}

}  // namespace

// The function-local static is built on first use and then returns the same path for the rest of
// the process, whichever of SetUp or the environment calls first.
const std::string& CheckoutWorkDir() {
  static const std::string dir = WorkDirFixture::Make(
      "checkout", WorkDirFixture::kClientConfig | WorkDirFixture::kTemplates |
                      WorkDirFixture::kNoScheduler);
  return dir;
}

// ---- Requests and replies -------------------------------------------------

std::u16string Call(int mainId, int subId, std::string_view param, std::string_view retId) {
  return CallEnvelope(mainId, subId, param, retId);
}

// The -1 keeps an envelope without OPRet apart from a reply that reports 0.
int OpRet(std::u16string_view reply) {
  CXmlDoc doc(reply);
  if (!doc.Find(u"/FUNCTION/ReturnValue/OPRet")) return -1;
  return Helpers::ParseInt(doc.GetValue());
}

std::string ValueAt(std::u16string_view reply, std::string_view path) {
  CXmlDoc doc(reply);
  return doc.Find(U16(path)) ? U8(doc.GetValue()) : "<missing>";
}

// For the row {11, 1, "3.50", ""} with the defaults this yields `<Checkout SeatNo="A12"
// TotalPrice="0.00" Pay="0.00" Change="0.00" SubOrderCount="1"><SubOrder wareid="11" count="1"
// price="3.50"/><Taste><item wareid="11" taste=""/></Taste></Checkout>`. Every row gets one taste
// item, even an empty one.
std::string CheckoutParam(const std::vector<BasketRow>& rows, std::string_view seat,
                          std::string_view total, std::string_view pay, std::string_view change) {
  std::string text = "<Checkout" + Attr("SeatNo", seat) + Attr("TotalPrice", total) +
                     Attr("Pay", pay) + Attr("Change", change) +
                     Attr("SubOrderCount", std::to_string(rows.size())) + ">";
  for (const BasketRow& row : rows) {
    text += "<SubOrder" + Attr("wareid", std::to_string(row.wareId)) +
            Attr("count", std::to_string(row.count)) + Attr("price", row.price) + "/>";
  }
  text += "<Taste>";
  for (const BasketRow& row : rows) {
    text += "<item" + Attr("wareid", std::to_string(row.wareId)) + Attr("taste", row.taste) + "/>";
  }
  return text + "</Taste></Checkout>";
}

// ---- The fixture ------------------------------------------------------------

void CheckoutTest::SetUp() {
  ASSERT_FALSE(CheckoutWorkDir().empty());
  // Removing the .dat files and Global.dat before Init makes every test start with no stored sales
  // and a fresh number counter.
  RemoveDataFiles();
  std::error_code ignored;
  fs::remove(CheckoutWorkDir() + "Global.dat", ignored);
  // The lambda captures this, so TearDown clears the clock before the fixture goes away.
  CheckoutSpacing::Instance().SetClock([this] { return m_clock.load(); });
  ASSERT_TRUE(CServiceManager::GetInstance().Init());
  CServiceManager::GetInstance().SetPageCallback(page.get());
  CMainWndMgr::GetInstance().SetHostWindow(printHost.host());
  // The login is what opens the store, as the next assertion checks; the catalogue can only be
  // filled after it.
  ASSERT_EQ(OpRet(Call(2, 3, kSaveNetbar)), 1);
  ASSERT_TRUE(Store().IsOpen());
  ASSERT_TRUE(FillCatalogue(Store()));
}

void CheckoutTest::TearDown() {
  CServiceManager::GetInstance().Stop();
  CServiceManager::DestroyInstance();
  CMainWndMgr::GetInstance().SetHostWindow(nullptr);
  CheckoutSpacing::Instance().SetClock({});
}

CLocalDB& CheckoutTest::Store() { return *CServiceManager::GetInstance().GetLocalDB(); }

std::u16string CheckoutTest::StorePath() const { return U16(CheckoutWorkDir() + "1001-7.dat"); }

std::u16string CheckoutTest::StartCheckout(const std::string& param, std::string_view retId) {
  // Moving the clock a full spacing on before each request keeps back-to-back checkouts in one
  // test from being turned away for spacing.
  Advance(CheckoutSpacing::kSpacingSeconds);
  return Call(4, 2, param, retId);
}

std::u16string CheckoutTest::Checkout(const std::string& param, std::string_view retId) {
  EXPECT_EQ(OpRet(StartCheckout(param, retId)), 1);
  // The counter is bumped before waiting, so the n-th Checkout waits for the n-th callback. A 4/2
  // sent through StartCheckout alone does not move it.
  const RecordedCall callback = AwaitCallback(++m_callbacks);
  EXPECT_EQ(U8(callback.code), "cb-1-1");
  return callback.payload;
}

RecordedCall CheckoutTest::AwaitCallback(size_t n) {
  // On timeout the code "<timeout>" makes Checkout's code expectation fail instead of hanging.
  if (!page.WaitForCalls(n, std::chrono::seconds(60))) return {u"<timeout>", u"", {}};
  return page.Calls()[n - 1];
}

bool CheckoutTest::AwaitWorkersDone() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 10 ms, for at most 60 s.
  while (CServiceManager::GetInstance().TaskCount() != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Loads the whole configuration text, edits the attributes of /Config/<section> and saves it back.
// A failed ASSERT leaves only this helper, not the test.
void CheckoutTest::SetSettings(
    std::string_view section,
    std::initializer_list<std::pair<std::string_view, std::string_view>> attrs) {
  CGlobalConfig& settings = *CServiceManager::GetInstance().GetGlobalConfig();
  std::u16string text;
  ASSERT_TRUE(settings.LoadGlobalConfig(text));
  CXmlDoc doc(text);
  ASSERT_TRUE(doc.Find(u"/Config/" + U16(section))) << section;
  for (const auto& [name, value] : attrs) ASSERT_TRUE(doc.SetAttr(U16(name), U16(value)));
  text = doc.GetText();
  ASSERT_TRUE(settings.SaveGlobalConfig(text));
}

void CheckoutTest::EnableReceipts(std::string_view paper, std::string_view printer,
                                  std::string_view copies) {
  SetSettings("XiaoPiaoPrint", {{"Enable", "1"},
                                {"AutoPrint", "1"},
                                {"Number", copies},
                                {"title", "星海网吧欢迎您"},
                                {"tail", "谢谢惠顾"},
                                {"FontSize", "9"},
                                {"Printer", printer},
                                {"PrinterPaperType", paper}});
}

void CheckoutTest::EnableLabels(std::string_view printer) {
  SetSettings("BuGanJiaoPrint", {{"Enable", "1"}, {"FontSize", "10"}, {"Printer", printer}});
}

Strings CheckoutTest::StoredSales(std::string_view columns) {
  sqlite3x::connection connection;
  connection.open(StorePath());
  const std::string statement =
      "select " + std::string(columns) + " from tbSalesWare order by rowid";
  sqlite3x::command command(connection, statement);
  sqlite3x::reader reader = command.execute_reader();
  // The column count is the number of commas plus one: "id, count, wareId" gives 3.
  const int width = 1 + static_cast<int>(std::count(columns.begin(), columns.end(), ','));
  Strings rows;
  while (reader.read()) {
    std::string row;
    for (int column = 0; column < width; ++column) {
      if (column > 0) row += "|";
      row += U8(reader.get_wstring(column));
    }
    rows.push_back(row);
  }
  return rows;
}

// Counts the rows of the default id column.
int CheckoutTest::StoredCount() { return static_cast<int>(StoredSales().size()); }

/*
 * Shared helpers and the fixture lifecycle for the function-family tests. One work directory is
 * made lazily for the whole process and removed by a gtest global environment after every test has
 * run. Calls go through the envelope helper, and the reply readers parse the returned envelope
 * with CXmlDoc, returning sentinels when a path is absent. Raw SQLite helpers open their own
 * connection per call. SetUp clears the .dat files, starts the service singleton, registers `page`
 * and optionally opens the store through 2/3; TearDown and Restart destroy the singleton.
 */
#include "functions/FunctionsFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "common/Envelope.h"
#include "common/WorkDirFixture.h"
#include "operations/QueryWaits.h"
#include "service/CServiceManager.h"
#include "store/sqlite3x.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"

namespace fs = std::filesystem;

namespace {

// Removes the work directory once every test of the program has run.
class WorkDirEnvironment : public ::testing::Environment {
public:
  // Calling TestWorkDir here creates the directory before the first test and checks that the
  // client configuration was placed in it.
  void SetUp() override {
    ASSERT_FALSE(TestWorkDir().empty());
    ASSERT_TRUE(fs::exists(TestWorkDir() + "ClientConfig.xml"));
  }
  void TearDown() override { WorkDirFixture::Remove(TestWorkDir()); }
};

// Registered during static initialisation, so it is in place before RUN_ALL_TESTS; gtest takes
// ownership of the environment.
[[maybe_unused]] ::testing::Environment* const g_workDir =
    ::testing::AddGlobalTestEnvironment(new WorkDirEnvironment);

// Deletes Global.dat as well as the store files, so each test starts from fresh settings; the
// error_code overloads keep a missing entry from throwing.
void RemoveDataFiles() {
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(TestWorkDir(), ignored)) {
    if (entry.path().extension() == ".dat") fs::remove(entry.path(), ignored);
  }
}

bool FindPath(CXmlDoc& doc, std::string_view path) { return doc.Find(U16(path)); }

}  // namespace

const std::string& TestWorkDir() {
  // A function-local static, so WorkDirFixture::Make runs once per process.
  static const std::string dir = WorkDirFixture::Make("functions", WorkDirFixture::kClientConfig);
  return dir;
}

// ---- Requests -------------------------------------------------------------

std::u16string Call(int mainId, int subId, std::string_view param, std::string_view retId) {
  return CallEnvelope(mainId, subId, param, retId);
}

// ---- Reading replies ------------------------------------------------------

int OpRet(std::u16string_view reply) {
  CXmlDoc doc(reply);
  // -1 keeps a reply without OPRet, such as the empty reply to an unknown sub id, distinct from a
  // real 0.
  if (!doc.Find(u"/FUNCTION/ReturnValue/OPRet")) return -1;
  return Helpers::ParseInt(doc.GetValue());
}

std::string ValueAt(std::u16string_view reply, std::string_view path) {
  CXmlDoc doc(reply);
  // "<missing>" cannot equal an expected value such as "", so an absent element fails the
  // comparison visibly.
  return FindPath(doc, path) ? U8(doc.GetValue()) : "<missing>";
}

bool HasElement(std::u16string_view reply, std::string_view path) {
  CXmlDoc doc(reply);
  return FindPath(doc, path);
}

std::string AttrAt(std::u16string_view reply, std::string_view path, std::string_view attr) {
  CXmlDoc doc(reply);
  return FindPath(doc, path) ? U8(doc.GetAttr(U16(attr))) : "<missing>";
}

namespace {
// Joins in the order asked; for example, {"id", "barid", "cashier"} on the stored café gives
// "1001|7|张三".
std::string JoinAttrs(const CXmlDoc& doc, std::initializer_list<std::string_view> attrs) {
  std::string joined;
  bool first = true;
  for (std::string_view attr : attrs) {
    if (!first) joined += "|";
    first = false;
    joined += U8(doc.GetAttr(U16(attr)));
  }
  return joined;
}
}  // namespace

std::string AttrsAt(std::u16string_view reply, std::string_view path,
                    std::initializer_list<std::string_view> attrs) {
  CXmlDoc doc(reply);
  return FindPath(doc, path) ? JoinAttrs(doc, attrs) : "<missing>";
}

Strings Rows(std::u16string_view reply, std::string_view path, std::string_view name,
             std::initializer_list<std::string_view> attrs) {
  CXmlDoc doc(reply);
  Strings rows;
  // When the path is absent or Enter fails, the result is a single row naming the path, which no
  // expected list matches.
  if (!FindPath(doc, path) || !doc.Enter()) return {"<missing " + std::string(path) + ">"};
  while (doc.Find(U16(name))) rows.push_back(JoinAttrs(doc, attrs));
  return rows;
}

// ---- Arranging data -------------------------------------------------------

WareInfo MakeWare(int id, int typeId, std::string_view name, bool usable, int properties,
                  float price, std::string_view barcode) {
  WareInfo ware;
  ware.id = id;
  ware.typeId = typeId;
  ware.name = U16(name);
  ware.usable = usable;
  ware.properties = properties;
  ware.price = price;
  ware.barcode = U16(barcode);
  // Every ware gets a stock of 10.
  ware.stock = 10;
  return ware;
}

WareSaleInfo MakeSale(std::string_view id, std::int64_t time, std::string_view wareName,
                      std::string_view typeName, std::string_view cashier, bool usable) {
  WareSaleInfo sale;
  sale.id = U16(id);
  sale.time = time;
  sale.wareName = U16(wareName);
  sale.wareTypeName = U16(typeName);
  sale.cashier = U16(cashier);
  sale.usable = usable;
  // Fixed sale values: the sales tests expect count 1 and price "3.50".
  sale.wareProp = 1;
  sale.price = 3.5f;
  sale.count = 1;
  sale.sectionId = 1;
  return sale;
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

Strings RawColumn(const std::u16string& dbPath, std::string_view statement) {
  sqlite3x::connection con;
  con.open(dbPath);
  sqlite3x::command cmd(con, statement);
  Strings values;
  sqlite3x::reader r = cmd.execute_reader();
  while (r.read()) values.push_back(U8(r.get_wstring(0)));
  return values;
}

int RawInt(const std::u16string& dbPath, std::string_view statement) {
  Strings values = RawColumn(dbPath, statement);
  // -1 when the statement returns no row; otherwise the first value is parsed.
  return values.empty() ? -1 : std::stoi(values.front());
}

void RawExec(const std::u16string& dbPath, std::string_view statement) {
  sqlite3x::connection con;
  con.open(dbPath);
  con.execute(statement);
}

// ---- The fixture ----------------------------------------------------------

void FunctionsTest::SetUp() {
  ASSERT_FALSE(TestWorkDir().empty());
  // The scale is set to 0 before the service starts and again in TearDown, so each test begins and
  // ends with it at 0.
  QueryWaits::SetScale(0);
  RemoveDataFiles();
  // Init runs after the files are removed, so the service starts on an empty directory apart from
  // ClientConfig.xml.
  ASSERT_TRUE(CServiceManager::GetInstance().Init());
  if (RegisterPageAtStart()) CServiceManager::GetInstance().SetPageCallback(page.get());
  if (OpenStoreAtStart()) {
    ASSERT_EQ(OpRet(Call(2, 3, kSaveNetbar)), 1);
    ASSERT_TRUE(Store().IsOpen());
  }
}

void FunctionsTest::TearDown() {
  CServiceManager::DestroyInstance();
  QueryWaits::SetScale(0);
}

void FunctionsTest::Restart(bool registerPage) {
  // The fresh instance does not carry over the page callback, so it is registered again unless a
  // test asks otherwise.
  CServiceManager::DestroyInstance();
  ASSERT_TRUE(CServiceManager::GetInstance().Init());
  if (registerPage) CServiceManager::GetInstance().SetPageCallback(page.get());
}

CLocalDB& FunctionsTest::Store() { return *CServiceManager::GetInstance().GetLocalDB(); }

CGlobalConfig& FunctionsTest::Settings() {
  return *CServiceManager::GetInstance().GetGlobalConfig();
}

std::u16string FunctionsTest::StorePath() const { return U16(TestWorkDir() + "1001-7.dat"); }

RecordedCall FunctionsTest::AwaitCallback(size_t n) {
  // On timeout the code is "<timeout>", so a following check on the callback's code fails with a
  // readable value.
  if (!page.WaitForCalls(n)) return {u"<timeout>", u"", {}};
  return page.Calls()[n - 1];
}

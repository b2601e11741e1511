/*
 * Sets up the shared fixture for the handover tests. A global test environment, registered during
 * static initialisation, starts the demo server, writes its client config into the work directory
 * and starts a private print scheduler. A crash-test child copy reuses its parent's directory and
 * skips all of that. HandoverTest::SetUp clears the store files and logs, resets the server,
 * starts a fresh service wired to the recording page and host thread, and opens the store through
 * call 2/3. The remaining helpers issue calls, wait for recorded callbacks by code, read replies
 * by XML path, read the store through separate SQLite connections and collect printed PDFs.
 */
#include "handover/HandoverFixture.h"

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "common/Envelope.h"
#include "common/PrivateCups.h"
#include "common/WorkDirFixture.h"
#include "envelope/CMainWndMgr.h"
#include "grid/GridTestSupport.h"
#include "operations/QueryWaits.h"
#include "store/sqlite3x.h"
#include "support/CXmlDoc.h"
#include "support/Helpers.h"
#include "support/TextCodec.h"

namespace fs = std::filesystem;

namespace {

// The crash test runs a handover in a child copy of this program, which
// finds the parent's work directory here instead of making its own.
constexpr const char* kChildDirVariable = "TILLORA_HANDOVER_CHILD_DIR";

// Only the variable's presence is tested here, so even an empty value makes the process a child.
bool IsChild() { return std::getenv(kChildDirVariable) != nullptr; }

// The parent's folder in the crash test's child; a new one otherwise, whose
// ClientConfig.xml the environment writes once the demo server has a port.
std::string MakeWorkDir() {
  // The path is returned unchanged, and callers append file names directly, so the variable must
  // already end in a separator.
  if (const char* given = std::getenv(kChildDirVariable)) {
    Helpers::SetWorkDir(given);
    return given;
  }
  return WorkDirFixture::Make("handover", WorkDirFixture::kTemplates | WorkDirFixture::kNoScheduler);
}

// The Python script reads JSON on stdin and prints one "dotted.path<TAB>value" line per leaf, e.g.
// {"uploads":[{"check_id":"x"}]} gives "uploads.0.check_id<TAB>x". Non-strings go through
// json.dumps, so 5, true and null print as 5, true and null. Backslashes are doubled before
// newlines become \n, which keeps every leaf on one line for the reader in GetFlat.
constexpr const char* kFlatten = R"PY(
import json, sys
def walk(path, value):
    if isinstance(value, dict):
        for key, item in value.items(): walk(path + [str(key)], item)
    elif isinstance(value, list):
        for index, item in enumerate(value): walk(path + [str(index)], item)
    else:
        text = value if isinstance(value, str) else json.dumps(value)
        print(".".join(path) + "\t" + text.replace("\\", "\\\\").replace("\n", "\\n"))
walk([], json.load(sys.stdin))
)PY";

// Started only in the parent process; ThePrinter and PrinterSkipReason report on it.
PrivateCups g_printer;

class HandoverEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // The first call to HandoverWorkDir creates the directory, or in a child adopts the parent's,
    // before any test runs.
    ASSERT_FALSE(HandoverWorkDir().empty());
    if (IsChild()) return;
    ASSERT_TRUE(TheDemoServer().Start()) << "the demo server did not start";
    // This must come after Start, because the config needs the port the server was given.
    ASSERT_TRUE(TheDemoServer().WriteClientConfig(HandoverWorkDir()));
    // Its result is not checked: a failed start shows up as a null ThePrinter and a reason in
    // PrinterSkipReason.
    g_printer.Start();
  }
  void TearDown() override {
    // A child leaves the server, printer and directory alone, because the parent created them and
    // still uses them.
    if (IsChild()) return;
    g_printer.Stop();
    TheDemoServer().Stop();
    // The directory goes last, after the server that writes demo-server.out into it has stopped.
    WorkDirFixture::Remove(HandoverWorkDir());
  }
};

// gtest takes ownership of the environment. The pointer exists only to run the registration at
// static initialisation.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new HandoverEnvironment);

}  // namespace

const std::string& HandoverWorkDir() {
  // A function-local static is built once per process on first use, and its initialisation is
  // thread-safe.
  static const std::string dir = MakeWorkDir();
  return dir;
}

// ---- The demo server --------------------------------------------------------

Flat HandoverDemoServer::GetFlat(std::string_view path) const {
  // Get's "<failed>" sentinel becomes an empty map, the same result as a failed flattening.
  const std::string answer = Get(path);
  if (answer == "<failed>") return {};
  const std::string json = HandoverWorkDir() + "admin-answer.json";
  // The answer is written to a file, truncated on each call, because the shell command feeds the
  // script through a redirect.
  std::ofstream(json, std::ios::binary | std::ios::trunc) << answer;
  const GridTest::CommandResult flattened = GridTest::Run(
      "PYTHONIOENCODING=utf-8 python3 -c " + GridTest::Quote(kFlatten) + " < " + GridTest::Quote(json));
  // A non-zero exit, such as invalid JSON, yields an empty map rather than a partial one.
  if (flattened.exitCode != 0) return {};
  Flat flat;
  std::istringstream lines(flattened.output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    // The split happens at the first tab, so tabs inside a value survive, and lines without a tab
    // are dropped.
    if (tab != std::string::npos) flat[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return flat;
}

void HandoverDemoServer::FailUploads(std::string_view mode) const {
  // The mode is pasted into the JSON unescaped, so it must not contain quotes.
  Post("/admin/faults", R"({"mode": ")" + std::string(mode) +
                            R"(", "endpoints": ["iFinishWorkSection", "iFinishMetarialWorkSection"]})");
}

void HandoverDemoServer::HealUploads() const { Post("/admin/faults", R"({"mode": "none"})"); }

HandoverDemoServer& TheDemoServer() {
  // Constructing the server calls HandoverWorkDir, so its output file always lands in the work
  // directory.
  static HandoverDemoServer server(HandoverWorkDir() + "demo-server.out");
  return server;
}

CupsServer* ThePrinter() { return g_printer.get(); }
std::string PrinterSkipReason() { return g_printer.Problem(); }

// ---- Reading replies ---------------------------------------------------------------

int OpRet(std::u16string_view reply) {
  CXmlDoc doc(reply);
  // -1 marks a missing element, so a reply with no OPRet, or "<timeout>", never reads as success
  // or as 0.
  if (!doc.Find(u"/FUNCTION/ReturnValue/OPRet")) return -1;
  return Helpers::ParseInt(doc.GetValue());
}

std::string ValueAt(std::u16string_view reply, std::string_view path) {
  CXmlDoc doc(reply);
  // "<missing>" keeps an absent element apart from an empty one; a successful reply's ErrString
  // reads "".
  return doc.Find(U16(path)) ? U8(doc.GetValue()) : "<missing>";
}

std::string ErrString(std::u16string_view reply) {
  return ValueAt(reply, "/FUNCTION/ReturnValue/ErrString");
}

std::string AttrAt(std::u16string_view reply, std::string_view path, std::string_view attr) {
  CXmlDoc doc(reply);
  return doc.Find(U16(path)) ? U8(doc.GetAttr(U16(attr))) : "<missing>";
}

std::vector<Row> RawRows(const std::string& dbPath, std::string_view statement) {
  // Each call opens its own connection, which closes when the function returns, so it sees
  // whatever the service has committed.
  sqlite3x::connection con;
  con.open(U16(dbPath));
  sqlite3x::command cmd(con, statement);
  std::vector<Row> rows;
  sqlite3x::reader r = cmd.execute_reader();
  while (r.read()) {
    Row row;
    // Every column is read as text and converted to UTF-8, so numbers come back as strings such as
    // "9001".
    for (int i = 0; i < cmd.column_count(); ++i) row.push_back(U8(r.get_wstring(i)));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string RawText(const std::string& dbPath, std::string_view statement) {
  const std::vector<Row> rows = RawRows(dbPath, statement);
  return rows.empty() || rows.front().empty() ? "<none>" : rows.front().front();
}

void RawExec(const std::string& dbPath, std::string_view statement) {
  sqlite3x::connection con;
  con.open(U16(dbPath));
  con.execute(statement);
}

// ---- The fixture ---------------------------------------------------------------------

void HandoverTest::SetUp() {
  ASSERT_FALSE(HandoverWorkDir().empty());
  // The scale is set before the service starts so that it applies to the service's waits.
  QueryWaits::SetScale(0);
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(HandoverWorkDir(), ignored)) {
    const std::string name = entry.path().filename().string();
    // The second test catches side files such as "10001-101.dat-wal", whose extension is not
    // ".dat". Each test therefore starts without any store files.
    if (entry.path().extension() == ".dat" || name.starts_with("10001-101.dat"))
      fs::remove(entry.path(), ignored);
  }
  // The log directory goes too, so EventLogToday sees only this test's entries.
  fs::remove_all(HandoverWorkDir() + "LOG", ignored);
  if (!IsChild()) {
    // Only the parent resets sessions and clears upload faults; a child never talks to the server.
    ASSERT_NE(TheDemoServer().Post("/admin/reset", R"({"sessions": true})"), "<failed>");
    TheDemoServer().HealUploads();
  }
  ASSERT_TRUE(Service().Init());
  // The page callback and host window are installed before any call, so no callback goes
  // unrecorded.
  Service().SetPageCallback(page.get());
  CMainWndMgr::GetInstance().SetHostWindow(hostThread.host());
  if (OpenStoreAtStart()) {
    // Café set-up 2/3 opens the store. A subclass returns false from OpenStoreAtStart to test a
    // closed store.
    ASSERT_EQ(OpRet(Call(2, 3, kSaveNetbar)), 1);
    ASSERT_TRUE(Store().IsOpen());
  }
}

void HandoverTest::TearDown() {
  // The service is destroyed before the host window is cleared, and each SetUp then starts from a
  // new instance.
  CServiceManager::DestroyInstance();
  CMainWndMgr::GetInstance().SetHostWindow(nullptr);
}

std::string HandoverTest::StorePath() { return HandoverWorkDir() + "10001-101.dat"; }

std::u16string HandoverTest::Call(int mainId, int subId, std::string_view param,
                                  std::string_view retId) {
  return CallEnvelope(mainId, subId, param, retId);
}

std::u16string HandoverTest::AwaitCode(std::u16string_view code, size_t skip,
                                       std::chrono::milliseconds timeout) {
  // Every poll rescans all recorded calls and counts those with this code. It returns the one at
  // zero-based position `skip`, e.g. skip 2 is the third. Callers pass the CountOf taken before
  // their request so that only a new callback matches.
  std::u16string payload = u"<timeout>";
  WaitFor([&] {
    size_t seen = 0;
    for (const RecordedCall& call : page.Calls()) {
      if (call.code != code) continue;
      if (seen++ == skip) {
        payload = call.payload;
        return true;
      }
    }
    return false;
  }, timeout);
  return payload;
}

size_t HandoverTest::CountOf(std::u16string_view code) {
  size_t count = 0;
  for (const RecordedCall& call : page.Calls()) count += call.code == code;
  return count;
}

bool HandoverTest::SaveSettings(std::string_view element,
                                const std::vector<std::pair<std::string, std::string>>& attrs) {
  // The reply is cut to the inner text of its Config element and rewrapped in a <Config> root so
  // the element path resolves. It fails when either Config or `element` is missing, and succeeds
  // only when 2/0 answers 1.
  CXmlDoc reply(Call(2, 1));
  if (!reply.Find(u"/FUNCTION/ReturnValue/Config")) return false;
  CXmlDoc settings(u"<Config>" + reply.GetInner() + u"</Config>");
  if (!settings.Find(u"/Config/" + U16(element))) return false;
  for (const auto& [name, value] : attrs) settings.SetAttr(U16(name), U16(value));
  return OpRet(Call(2, 0, U8(settings.GetText()))) == 1;
}

bool HandoverTest::SetHandoverMode(int mode) { return Settings().SetSystemMode(0, mode); }

std::string HandoverTest::EventLogToday() const {
  const std::time_t now = std::time(nullptr);
  // localtime_r fills a caller-owned struct, so concurrent threads cannot overwrite it.
  std::tm local{};
  ::localtime_r(&now, &local);
  char name[32];
  // The name is today's local date as a four-digit year, then month and day, each two digits.
  // tm_year counts from 1900 and tm_mon from 0.
  std::snprintf(name, sizeof name, "%04d%02d%02d.log", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  // The log file is read as ANSI-encoded text and converted to UTF-8 through UTF-16.
  return U8(TextCodec::AnsiToUtf16(GridTest::ReadFile(fs::path(HandoverWorkDir()) / "LOG" / name)));
}

// ---- A shift's data -------------------------------------------------------------------

namespace {
WareInfo DemoWare(int id, std::string_view name, std::string_view unit, int type, int properties,
                  float price, int stock, int order) {
  WareInfo ware;
  ware.id = id;
  ware.name = U16(name);
  ware.unitName = U16(unit);
  ware.usable = true;
  ware.typeId = type;
  ware.price = price;
  ware.properties = properties;
  ware.stock = stock;
  ware.orderId = order;
  // The last two digits of the id, e.g. 1101 gives 1.
  ware.number = id % 100;
  return ware;
}
}  // namespace

// The arguments run id, name, unit, type, properties, price, stock and order. Tea alone has
// properties 2.
WareInfo HandoverTest::Cola() { return DemoWare(1001, "可口可乐500ml", "瓶", 1, 1, 3.0f, 24, 1); }
WareInfo HandoverTest::Chips() { return DemoWare(1101, "乐事原味薯片70g", "袋", 2, 1, 7.5f, 9, 2); }
WareInfo HandoverTest::Water() { return DemoWare(1005, "农夫山泉550ml", "瓶", 1, 1, 2.0f, 30, 3); }
WareInfo HandoverTest::Tea() { return DemoWare(1301, "珍珠奶茶", "杯", 4, 2, 10.0f, 10, 4); }

void HandoverTest::InsertShiftWares() {
  // The type ids 1, 2 and 4 match the typeIds of the four wares.
  ASSERT_TRUE(Store().InserWareType({{1, U16("饮料"), true}, {2, U16("零食"), true},
                                     {4, U16("奶茶"), true}}));
  ASSERT_TRUE(Store().InsertWare({Cola(), Chips(), Water(), Tea()}));
  ASSERT_TRUE(SetHandoverMode(1));
  // The shift began an hour ago, so every sale falls inside it.
  WareWorkSectionInfo section;
  ASSERT_TRUE(Store().QueryCurrentWareWorkSection(section));
  // The open section's start is moved back 3600 seconds and written back, so sales stamped a
  // second ago fall inside it.
  section.beginTime -= 3600;
  ASSERT_TRUE(Store().InserWareWorkSection(section));
}

void HandoverTest::Sell(const WareInfo& ware, int count, bool usable) {
  // The counter is static, so sale ids stay unique across all tests in the process: "1(1/1)",
  // "2(1/1)" and so on.
  static int checkout = 0;
  const int section = Store().GetCurWareWorkSectionID();
  std::vector<WareSaleInfo> lines;
  for (int i = 1; i <= count; ++i) {
    WareSaleInfo sale;
    sale.id = U16(std::to_string(++checkout) + "(1/1)");
    // A second back: the form's count of combined rows ends before "now".
    sale.time = static_cast<std::int64_t>(std::time(nullptr)) - 1;
    sale.wareId = ware.id;
    // Type ids 1 and 2 get their own names; any other id gets the third type's name.
    sale.wareTypeName = ware.typeId == 1 ? U16("饮料") : ware.typeId == 2 ? U16("零食") : U16("奶茶");
    sale.wareName = ware.name;
    sale.wareProp = ware.properties;
    sale.count = 1;
    sale.price = ware.price;
    sale.usable = usable;
    sale.sectionId = section;
    sale.cashier = U16("张晓梅");
    lines.push_back(sale);
  }
  ASSERT_TRUE(Store().InserWareSale(lines));
  // Unusable sales are first stored as usable, then disabled one by one by id.
  if (!usable) {
    for (const WareSaleInfo& sale : lines) ASSERT_TRUE(Store().DisableWareSaleById(sale.id));
  }
}

std::u16string HandoverTest::LoginCafe() {
  // The counts are taken before the requests, so AwaitCode waits for new callbacks rather than
  // earlier tests'. EXPECT rather than ASSERT lets a failed login still return its payload.
  const size_t users = CountOf(u"cb-1-2");
  const size_t cafes = CountOf(u"cb-1-3");
  EXPECT_EQ(OpRet(Call(2, 4, R"(<LoginUser id="cashier01" pw="123456" local="0"/>)")), 1);
  const std::u16string user = AwaitCode(u"cb-1-2", users);
  EXPECT_EQ(AttrAt(user, "/FUNCTION/ReturnValue/LoginUser", "ret"), "1") << U8(user);
  EXPECT_EQ(OpRet(Call(2, 6, R"(<LoginNetbar id="10001" pw="666666"/>)")), 1);
  const std::u16string cafe = AwaitCode(u"cb-1-3", cafes);
  EXPECT_EQ(AttrAt(cafe, "/FUNCTION/ReturnValue/LoginNetbar", "ret"), "1") << U8(cafe);
  return cafe;
}

std::u16string HandoverTest::FinishShift(const std::string& param) {
  // The immediate reply only acknowledges the request; the shift's result arrives as the next
  // "cb-1-4".
  const size_t seen = CountOf(u"cb-1-4");
  const std::u16string reply = Call(5, 1, param, "shift");
  EXPECT_EQ(OpRet(reply), 1);
  EXPECT_EQ(ValueAt(reply, "/FUNCTION/ReturnValue/remark"), "结果通过回调返回");
  return AwaitCode(u"cb-1-4", seen);
}

// ---- Printed PDFs ---------------------------------------------------------------------

std::vector<std::string> PdfsNow() {
  std::vector<std::string> names;
  // Without a scheduler, or when the directory cannot be read, the list is empty.
  if (!ThePrinter()) return names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(ThePrinter()->OutDir(), error))
    names.push_back(entry.path().filename().string());
  return names;
}

PrintedPdf AwaitPdf(const std::vector<std::string>& before) {
  PrintedPdf printed;
  if (!ThePrinter()) return printed;
  // Only names absent from `before` that end in job_N.pdf count. FinishedPdf(N) stays empty until
  // the job is done, so polling continues for up to 60 seconds.
  const std::regex job("job_([0-9]+)\\.pdf$");
  std::string path;
  printed.found = WaitFor([&] {
    for (const std::string& name : PdfsNow()) {
      std::smatch match;
      if (std::find(before.begin(), before.end(), name) != before.end() ||
          !std::regex_search(name, match, job))
        continue;
      path = ThePrinter()->FinishedPdf(std::stoi(match[1].str()));
      if (!path.empty()) return true;
    }
    return false;
  });
  // When nothing is found, text, info and title stay empty.
  if (!printed.found) return printed;
  printed.text = GridTest::PdfText(path);
  printed.info = GridTest::PdfInfo(path);
  std::smatch title;
  // The parentheses around the title are optional, so "Title: (shift)" and "Title: shift" both
  // give "shift".
  const std::regex titleLine("Title: *\\(?([^)\n]*)\\)?");
  if (std::regex_search(printed.info, title, titleLine)) printed.title = title[1].str();
  return printed;
}

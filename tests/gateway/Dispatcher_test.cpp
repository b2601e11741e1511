/*
 * Drives the gateway's CallFunction with envelope requests and checks the exact replies: an empty
 * string when no function matches, and placement rules for RetID, the body and ErrString. FakeHost
 * installs captureless callbacks in CMainWndMgr, so the window family (7) and help family (8) can
 * be checked through the list of host calls. Its constructor registers it and its destructor
 * clears the registration, so only one instance may be live at a time. The route-table tests scan
 * a MainID/SubID grid against FindRoute and compare docs/functions.md with RoutingTable() through
 * the same text form.
 */
#include "gateway/Dispatcher.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/Envelope.h"
#include "common/TestText.h"
#include "envelope/CMainWndMgr.h"
#include "envelope/CallHead.h"
#include "functions/RoutingTable.h"
#include "gateway/BrowserEngine.h"
#include "service/CServiceManager.h"
#include "support/CXmlDoc.h"

namespace {

// Requests are written in UTF-8 and converted to UTF-16 before the call.
std::u16string Call(std::string_view request) { return CallFunction(U16(request)); }

// Records the window operations the core asks of its host.
struct FakeHost {
  // Host requests in the order they arrive, e.g. "restart" then "close".
  std::vector<std::string> calls;
  PexluneRect window{10, 20, 810, 620};
  // -1 everywhere is a value no real placement produces here, so a test can tell whether
  // set_window_rect ran.
  PexluneRect lastPlacement{-1, -1, -1, -1};
  // Zero-initialised, so any callback not set below stays null.
  PexluneHost host{};

  FakeHost() {
    // The lambdas capture nothing so they convert to function pointers; they reach this object
    // through context and Self.
    host.context = this;
    host.close_window = [](void* c) { Self(c).calls.push_back("close"); };
    host.minimize_window = [](void* c) { Self(c).calls.push_back("minimize"); };
    host.get_window_rect = [](void* c, PexluneRect* out) { *out = Self(c).window; };
    host.set_window_rect = [](void* c, const PexluneRect* r) {
      Self(c).calls.push_back("place");
      Self(c).lastPlacement = *r;
      Self(c).window = *r;
    };
    // The screen size used for full screen, which gives the rectangle {0, 0, 1920, 1080}.
    host.get_screen_size = [](void*, int* w, int* h) {
      *w = 1920;
      *h = 1080;
    };
    host.restart_host = [](void* c) { Self(c).calls.push_back("restart"); };
    host.open_url = [](void* c, const char* url) {
      Self(c).calls.push_back(std::string("open ") + url);
    };
    CMainWndMgr::GetInstance().SetHostWindow(&host);
  }
  // Clears the registration, so a later call never reaches a destroyed FakeHost.
  ~FakeHost() { CMainWndMgr::GetInstance().SetHostWindow(nullptr); }
  static FakeHost& Self(void* c) { return *static_cast<FakeHost*>(c); }
};

// A route as docs/functions.md and the route table both state it:
// "MainID/SubID trace-name worker|at-once", "-" for no trace name.
std::string RouteText(int mainId, int subId, std::string_view traceName, bool worker) {
  // For example (7, 1, "", false) gives "7/1 - at-once".
  return std::to_string(mainId) + "/" + std::to_string(subId) + " " +
         std::string(traceName.empty() ? "-" : traceName) + (worker ? " worker" : " at-once");
}

std::set<std::string> TableRoutes() {
  std::set<std::string> routes;
  // A null traceName becomes "", which RouteText writes as "-".
  for (const FunctionRoute& route : RoutingTable()) {
    routes.insert(RouteText(route.mainId, route.subId, route.traceName ? route.traceName : "",
                            route.runsOnWorker));
  }
  return routes;
}

// The rows of the functions table in docs/functions.md: "| 2 | 10 |
// `NAME` | worker, ... | ...", a dash where there is no trace name.
std::set<std::string> DocumentedRoutes() {
  // If the file cannot be opened no line is read and the set comes back empty;
  // TheFunctionsPageShowsTheTable asserts against that.
  std::ifstream in(std::string(TILLORA_TEST_SOURCE_DIR) + "/docs/functions.md");
  std::set<std::string> routes;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    std::string cell;
    // "| 2 | 10 | `NAME` | worker |" splits into "", "2", "10", "`NAME`", "worker". getline yields
    // no empty cell after the final '|'.
    while (std::getline(row, cell, '|')) {
      const size_t first = cell.find_first_not_of(' ');
      const size_t last = cell.find_last_not_of(' ');
      // Trims spaces only; an all-space cell becomes "".
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    // A leading "|" gives an empty first cell; the header and rule rows hold
    // no numbers.
    const bool routeRow = cells.size() >= 5 && !cells[1].empty() &&
                          std::isdigit(static_cast<unsigned char>(cells[1][0]));
    if (!routeRow) continue;
    std::string name = cells[3];
    // Only a name wrapped in backticks with at least one character inside is kept. A dash or "``"
    // becomes "", and RouteText writes that as "-".
    if (name.size() > 2 && name.front() == '`' && name.back() == '`') {
      name = name.substr(1, name.size() - 2);
    } else {
      name.clear();
    }
    // stoi reads the leading digits of each number cell. The flag is set only if the cell starts
    // with "worker".
    routes.insert(RouteText(std::stoi(cells[1]), std::stoi(cells[2]), name,
                            cells[4].rfind("worker", 0) == 0));
  }
  return routes;
}

bool RectEquals(const PexluneRect& a, const PexluneRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(Dispatcher, MinimiseAnswersTheElevenLineReplyByteForByte) {
  FakeHost host;
  std::u16string reply = Call(Envelope(7, 1));
  // Eleven CRLF-separated lines; an empty RetID is written as <RetID/>.
  EXPECT_EQ(reply, CrLfLines({"<FUNCTION>", "<Head>", "<MainID>7</MainID>", "<SubID>1</SubID>",
                              "<RetID/>", "</Head>", "<ReturnValue>", "<OPRet>1</OPRet>",
                              "<ErrString/>", "</ReturnValue>", "</FUNCTION>"}));
  EXPECT_EQ(host.calls, std::vector<std::string>{"minimize"});
}

TEST(Dispatcher, RequestsWithoutAFunctionGetAnEmptyReply) {
  struct Case {
    const char* name;
    std::string request;
  };
  const Case cases[] = {
      {"no RetID", "<FUNCTION><Head><MainID>0</MainID><SubID>0</SubID></Head></FUNCTION>"},
      {"no SubID", "<FUNCTION><Head><MainID>0</MainID><RetID/></Head></FUNCTION>"},
      {"no head", "<FUNCTION><MainID>0</MainID><SubID>0</SubID><RetID/></FUNCTION>"},
      {"not XML", "hello"},
      {"empty", ""},
      {"family 6", Envelope(6, 0)},
      {"negative family", Envelope(-1, 0)},
      {"family above 8", Envelope(9, 0)},
      {"unknown ware function", Envelope(1, 8)},
      {"unknown test function", Envelope(0, 5)},
      {"unknown window function", Envelope(7, 9)},
      {"unknown help function", Envelope(8, 1)},
  };
  // Every case must give exactly u"": a missing head field, unparsable input, a family outside the
  // table, or an unknown SubID.
  for (const Case& c : cases) EXPECT_EQ(Call(c.request), u"") << c.name;
}

TEST(Dispatcher, TestReplyCarriesTheTestBodyBetweenOPRetAndErrString) {
  CXmlDoc reply(Call(Envelope(0, 0)));
  ASSERT_TRUE(reply.Find(u"/FUNCTION/ReturnValue"));
  ASSERT_TRUE(reply.Enter());
  std::vector<std::u16string> children;
  while (reply.Find(u"OPRet") || reply.Find(u"Test") || reply.Find(u"ErrString"))
    children.push_back(reply.CurrentName());
  // The test body must sit between OPRet and ErrString.
  EXPECT_EQ(children, (std::vector<std::u16string>{u"OPRet", u"Test", u"ErrString"}));
  ASSERT_TRUE(reply.Find(u"/FUNCTION/ReturnValue/Test/TestNumber"));
  EXPECT_EQ(reply.GetValue(), u"777");
  ASSERT_TRUE(reply.Find(u"/FUNCTION/ReturnValue/OPRet"));
  EXPECT_EQ(reply.GetValue(), u"1");
}

TEST(Dispatcher, RetIdIsEchoedEscapedExactlyAsSent) {
  // The RetID text comes back with its entities as sent, neither decoded nor escaped a second
  // time.
  std::u16string reply = Call(Envelope(0, 0, {}, "a&amp;b"));
  EXPECT_NE(reply.find(u"<RetID>a&amp;b</RetID>"), std::u16string::npos) << U8(reply);
  reply = Call(Envelope(0, 0, {}, "x&lt;y&gt;z"));
  EXPECT_NE(reply.find(u"<RetID>x&lt;y&gt;z</RetID>"), std::u16string::npos) << U8(reply);
}

TEST(Dispatcher, HeadNumbersAreReadAsLeadingDecimals) {
  // "abc" reads as 0, so it routes to the test family; "0xyz" reads as 0 too.
  const char* request =
      "<FUNCTION><Head><RetID>r</RetID><SubID> 0xyz</SubID><MainID>abc</MainID></Head></FUNCTION>";
  // The head fields may come in any order. "abc" and " 0xyz" both read as 0, so 0/0 answers with
  // the test body 777.
  std::u16string reply = Call(request);
  EXPECT_NE(reply.find(u"<MainID>0</MainID>"), std::u16string::npos) << U8(reply);
  EXPECT_NE(reply.find(u"<TestNumber>777</TestNumber>"), std::u16string::npos);
}

TEST(Dispatcher, OnlyTheFirstHeadCounts) {
  const char* request =
      "<FUNCTION><Head><MainID>0</MainID><SubID>0</SubID><RetID>first</RetID></Head>"
      "<Head><MainID>7</MainID><SubID>1</SubID><RetID>second</RetID></Head></FUNCTION>";
  // The second head (7/1, minimise) is ignored.
  std::u16string reply = Call(request);
  EXPECT_NE(reply.find(u"<RetID>first</RetID>"), std::u16string::npos) << U8(reply);
}

TEST(Envelope, ReadParamHandsOverTheInnerMarkupStillEscaped) {
  CXmlDoc doc(U16(Envelope(1, 5, "<QueryWare byfirstchar=\"a&amp;b\" bybarcode=\"\"/>")));
  std::u16string param = u"unchanged";
  // The Param content comes back as markup with its entities intact; only parsing it decodes
  // "a&amp;b".
  ASSERT_TRUE(ReadParam(doc, param));
  EXPECT_EQ(param, u"<QueryWare byfirstchar=\"a&amp;b\" bybarcode=\"\"/>");
  CXmlDoc inner(param);
  ASSERT_TRUE(inner.Find(u"QueryWare"));
  EXPECT_EQ(inner.GetAttr(u"byfirstchar"), u"a&b");

  CXmlDoc withoutParam(U16(Envelope(1, 5)));
  param = u"unchanged";
  // Without a Param, ReadParam fails and leaves the output as it was.
  EXPECT_FALSE(ReadParam(withoutParam, param));
  EXPECT_EQ(param, u"unchanged");
}

TEST(Envelope, BuildReplyPlacesAnyBodyBeforeErrString) {
  CXmlDoc doc;
  CallHead head{1, 1, u""};
  // false gives OPRet 0. The body goes before ErrString, and the error text is escaped.
  std::u16string reply = BuildReply(doc, head, false, u"<X>1</X>", u"bad & worse");
  EXPECT_EQ(reply, CrLfLines({"<FUNCTION>", "<Head>", "<MainID>1</MainID>", "<SubID>1</SubID>",
                              "<RetID/>", "</Head>", "<ReturnValue>", "<OPRet>0</OPRet>",
                              "<X>1</X>", "<ErrString>bad &amp; worse</ErrString>",
                              "</ReturnValue>", "</FUNCTION>"}));
  // A body that is not one element still lands there, as text.
  reply = BuildReply(doc, head, true, u"<A/><B/>");
  // A body of two sibling elements is inserted as text, right after OPRet.
  EXPECT_NE(reply.find(u"<OPRet>1</OPRet>\r\n<A/><B/>"), std::u16string::npos) << U8(reply);
  EXPECT_LT(reply.find(u"<B/>"), reply.find(u"<ErrString/>"));
}

TEST(WindowFamily, FullScreenAndRestoreKeepTheSavedRectangle) {
  FakeHost host;
  // Restore before any full screen uses the empty saved rectangle.
  EXPECT_NE(Call(Envelope(7, 3)), u"");
  // Restore (7/3) before any full screen places the saved rectangle, which starts at all zeros.
  EXPECT_TRUE(RectEquals(host.lastPlacement, {0, 0, 0, 0}));

  host.window = {10, 20, 810, 620};
  // Full screen (7/2) saves the current rectangle and places the whole screen.
  Call(Envelope(7, 2));
  EXPECT_TRUE(RectEquals(host.lastPlacement, {0, 0, 1920, 1080}));
  Call(Envelope(7, 2));  // the second time saves the full-screen rectangle
  Call(Envelope(7, 3));
  EXPECT_TRUE(RectEquals(host.lastPlacement, {0, 0, 1920, 1080}));
}

TEST(WindowFamily, CloseAnswersNothingAndRestartClosesAfterStarting) {
  FakeHost host;
  // Close answers u"" but still asks the host to close.
  EXPECT_EQ(Call(Envelope(7, 0)), u"");
  EXPECT_EQ(host.calls, std::vector<std::string>{"close"});
  host.calls.clear();
  EXPECT_NE(Call(Envelope(7, 4)), u"");
  // Restart answers, and asks the host to restart before it closes.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"restart", "close"}));
}

TEST(WindowFamily, WithoutAHostWindowOperationsDoNothing) {
  CMainWndMgr::GetInstance().SetHostWindow(nullptr);
  // With no host, 7/1 to 7/4 still reply, and 7/0 still answers nothing.
  for (int sub = 1; sub <= 4; ++sub) EXPECT_NE(Call(Envelope(7, sub)), u"") << sub;
  EXPECT_EQ(Call(Envelope(7, 0)), u"");
}

TEST(HelpFamily, OpensTheHelpPageAndAnswersNothing) {
  FakeHost host;
  EXPECT_EQ(Call(Envelope(8, 0)), u"");
  ASSERT_EQ(host.calls.size(), 1u);
  // 8/0 opens a single https URL through the host.
  EXPECT_EQ(host.calls[0].rfind("open https://", 0), 0u) << host.calls[0];
  host.calls.clear();
  EXPECT_EQ(Call(Envelope(8, 1)), u"");
  EXPECT_TRUE(host.calls.empty());
}

TEST(BrowserEngine, OnlyEnginesOlderThanTheOldestSupportedFailTheCheck) {
  struct Case {
    const char* version;
    int expected;
  };
  const Case cases[] = {
      {"", 0},        {"2.38.6.0", 2}, {"2.39.9.0", 2}, {"1.99.0.0", 2},
      {"2.40.0.0", 0}, {"2.50.1.0", 0}, {"3.0.0.0", 0},  {"garbage", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(BrowserEngineCheck(c.version), c.expected) << c.version;
}

// The route table is the only place a function exists: each of its rows is
// answered (with a reply, or, for a function that answers nothing, with what
// it asks of the host), and every other (MainID, SubID) answers nothing and
// does nothing. The scan covers every row of the table and a margin around
// each family.
TEST(RouteTable, ExactlyTheRoutesOfTheTableAreAnswered) {
  // Rows must lie strictly inside the scan, so each family has at least one empty MainID and SubID
  // on each side of it.
  constexpr int kFirstMain = -1, kLastMain = 9, kFirstSub = -1, kLastSub = 12;
  for (const FunctionRoute& route : RoutingTable()) {
    EXPECT_TRUE(route.mainId > kFirstMain && route.mainId < kLastMain && route.subId > kFirstSub &&
                route.subId < kLastSub)
        << route.mainId << "/" << route.subId << " lies outside the scan";
  }
  size_t routed = 0;
  for (int mainId = kFirstMain; mainId <= kLastMain; ++mainId) {
    for (int subId = kFirstSub; subId <= kLastSub; ++subId) {
      // A fresh host per request, so host.calls holds only this request's operations.
      FakeHost host;
      const std::u16string reply = Call(Envelope(mainId, subId));
      const bool inTable = FindRoute(mainId, subId) != nullptr;
      routed += inTable ? 1 : 0;
      // A route counts as answered by a reply or by a host call; 7/0 and 8/0 answer u"".
      EXPECT_EQ(!reply.empty() || !host.calls.empty(), inTable) << mainId << "/" << subId;
      if (reply.empty()) continue;
      CXmlDoc doc(reply);
      ASSERT_TRUE(doc.Find(u"/FUNCTION/Head/MainID"));
      EXPECT_EQ(doc.GetValue(), U16(std::to_string(mainId)));
      ASSERT_TRUE(doc.Find(u"/FUNCTION/Head/SubID"));
      EXPECT_EQ(doc.GetValue(), U16(std::to_string(subId)));
    }
  }
  // routed counts grid pairs that FindRoute resolves. It falls short of the table size only if two
  // rows share a pair, since every row lies inside the grid.
  EXPECT_EQ(routed, RoutingTable().size()) << "a (MainID, SubID) has two rows";
  // Joins the workers the worker functions started.
  CServiceManager::DestroyInstance();
}

// The trace names, the worker flags and the set of functions the page may
// call are written once, in the route table; the functions page shows that
// table.
TEST(RouteTable, TheFunctionsPageShowsTheTable) {
  const std::set<std::string> documented = DocumentedRoutes();
  ASSERT_FALSE(documented.empty());
  // Compared as sets of RouteText strings, so row order in the document does not matter.
  EXPECT_EQ(documented, TableRoutes());
}

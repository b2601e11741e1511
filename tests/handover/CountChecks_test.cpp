// The count checks: the remainder checks the handover screens run as the
// cashier types (5/3, 3/4), and the two stock-take sheets (5/2 with
// "cb-1-10", 3/3 with "cb-1-11") printed through the host thread on the
// private cupsd's PDF queue, or not printed, with the reason the page shows.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <stdlib.h>

#include <functional>
#include <optional>

#include "grid/CupsServer.h"
#include "handover/HandoverFixture.h"
#include "support/Helpers.h"

namespace {

constexpr std::string_view kWareCheck = "/FUNCTION/ReturnValue/CheckWareCountFromUser";
constexpr std::string_view kMaterialCheck = "/FUNCTION/ReturnValue/CheckMaterialCountFromUser";

// Fixture for the count checks. Each helper stores rows or settings through the handover store or
// settings and asserts that the write succeeded, so a failed setup stops the test at that point.
class CountChecks : public HandoverTest {
protected:
  // Straw has a total of 5 and lid a total of 20, which the material checks compare usage against.
  // The third material carries the true flag, and the checks treat it as unknown while the sheet
  // leaves it out.
  void InsertMaterials() {
    MaterialInfo straw{1, U16("吸管"), U16("根"), 10, 5, false, 0, 0, 0};
    MaterialInfo lid{2, U16("杯盖"), U16("个"), 10, 20, false, 0, 0, 0};
    MaterialInfo gone{3, U16("旧杯套"), U16("个"), 10, 20, true, 0, 0, 0};
    ASSERT_TRUE(Store().InserMaterial({straw, lid, gone}));
  }

  // Cola and chips have counts 24 and 9, which the normal-mode sheet prints, while tea stays off
  // it. The two combined-stock rows, 40 and 12, are listed only in quick mode.
  void InsertWares() {
    WareInfo cola{1001, U16("可口可乐500ml"), U16("瓶"), true, 1, {}, 3.0f, 1, 24, 0, 2, false, 0};
    WareInfo tea{1301, U16("珍珠奶茶"), U16("杯"), true, 4, {}, 10.0f, 2, 0, 0, 1, false, 0};
    WareInfo chips{1101, U16("乐事原味薯片70g"), U16("袋"), true, 2, {}, 7.5f, 1, 9, 0, 3, false, 0};
    ASSERT_TRUE(Store().InsertWare({cola, tea, chips}));
    // Each combined-stock row is keyed by its price and carries a count, a sheet label and a
    // group.
    ASSERT_TRUE(Store().InserCombinStock({{1, 3.0f, 40, U16("3.00元饮料"), U16("饮料")},
                                          {2, 7.5f, 12, U16("7.50元零食"), U16("零食")}}));
  }

  // The stock-take sheet is sent to the private scheduler's queue on the chosen paper, and an
  // empty paper string is stored as it is.
  void ChoosePaper(std::string_view paper) {
    ASSERT_TRUE(SaveSettings("PanDianPrint", {{"Printer", CupsServer::kQueue},
                                              {"PrinterPaperType", std::string(paper)}}));
    ASSERT_TRUE(SaveSettings("JiaoJieBanPrint", {{"FontSize", "9"}}));
  }

  // Starts the sheet, waits for its callback and, when printing was
  // expected, for its PDF.
  PrintedPdf PrintSheet(int mainId, std::u16string_view code, int expected) {
    const std::vector<std::string> before = PdfsNow();
    // The call only answers 1 for a started request. Whether the sheet printed arrives later in
    // the callback with the given code.
    EXPECT_EQ(OpRet(Call(mainId, mainId == 5 ? 2 : 3, {}, "sheet")), 1);
    const std::u16string payload = AwaitCode(code);
    EXPECT_EQ(OpRet(payload), expected) << U8(payload);
    EXPECT_EQ(ValueAt(payload, "/FUNCTION/Head/RetID"), "sheet");
    EXPECT_EQ(ErrString(payload), "");
    // When no print is expected, an empty PrintedPdf is returned without waiting, so its found
    // flag is left at its default.
    return expected == 1 ? AwaitPdf(before) : PrintedPdf{};
  }

  void RequirePrinter() {
    if (!ThePrinter()) GTEST_SKIP() << PrinterSkipReason();
  }

  // The paper stays fixed at 58 mm, so only the printer varies between cases.
  void ChoosePrinter(std::string_view printer) {
    ASSERT_TRUE(SaveSettings("PanDianPrint", {{"Printer", std::string(printer)},
                                              {"PrinterPaperType", "58mm热敏纸"}}));
  }

  // Starts one sheet and returns its callback.
  std::u16string SheetReply(int mainId, std::u16string_view code) {
    // Counting earlier callbacks with this code makes AwaitCode wait for a new one. Without it,
    // the reply from an earlier case or sheet would be returned again.
    const size_t seen = CountOf(code);
    EXPECT_EQ(OpRet(Call(mainId, mainId == 5 ? 2 : 3, {}, "sheet")), 1);
    return AwaitCode(code, seen);
  }
};

// The two sheets, as the page starts them.
struct Sheet {
  int mainId;
  std::u16string_view code;
};
// Main id 5 is the ware sheet and 3 is the material sheet. PrintSheet and SheetReply turn these
// into sub ids 2 and 3.
constexpr Sheet kSheets[] = {{5, u"cb-1-10"}, {3, u"cb-1-11"}};

// libcups asked at a socket nobody serves, from here to the end of the scope;
// each thread that asks CUPS later reads it (the test's host thread has not
// asked yet). The private scheduler's address comes back afterwards.
class NoPrintService {
public:
  // cupsSetServer(nullptr) drops the server libcups had chosen, so the next lookup reads
  // CUPS_SERVER again.
  explicit NoPrintService(const std::string& socket) {
    if (const char* old = std::getenv("CUPS_SERVER")) m_old = old;
    ::setenv("CUPS_SERVER", socket.c_str(), 1);
    cupsSetServer(nullptr);
  }
  // The earlier value is put back, or the variable is removed if there was none, and libcups is
  // reset again to pick it up.
  ~NoPrintService() {
    if (m_old) {
      ::setenv("CUPS_SERVER", m_old->c_str(), 1);
    } else {
      ::unsetenv("CUPS_SERVER");
    }
    cupsSetServer(nullptr);
  }
  // Copying is deleted so the environment is restored exactly once.
  NoPrintService(const NoPrintService&) = delete;
  NoPrintService& operator=(const NoPrintService&) = delete;

private:
  // Empty when CUPS_SERVER was not set at construction.
  std::optional<std::string> m_old;
};

struct WareCase {
  const char* name;
  const char* param;
  int opRet;
  const char* error;
};

TEST_F(CountChecks, WareRemainderIsRefusedOnlyAboveTheStartingQuantity) {
  // The ware check refuses only a remainder above stock. A remainder of -1 passes, and a missing
  // remainder counts as 0. Numbers are read up to the first other character, so stock "5x" reads 5
  // and "7.9" reads 7, and 7 > 5 is refused.
  const WareCase cases[] = {
      {"more left than there was", R"(wareid="可乐" salescount="0" stock="5" oddfromuser="6")", 0,
       "剩余数量不能大于原数量"},
      {"all left", R"(wareid="可乐" salescount="0" stock="5" oddfromuser="5")", 1, ""},
      {"negative passes here", R"(wareid="可乐" salescount="6" stock="5" oddfromuser="-1")", 1, ""},
      {"remainder missing reads 0", R"(wareid="可乐" stock="5")", 1, ""},
      {"digits up to the first other character", R"(stock="5x" oddfromuser="7.9")", 0,
       "剩余数量不能大于原数量"},
  };
  for (const WareCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string reply =
        Call(5, 3, std::string("<CheckWareCountFromUser ") + c.param + "/>");
    EXPECT_EQ(OpRet(reply), c.opRet);
    EXPECT_EQ(AttrAt(reply, kWareCheck, "error"), c.error);
  }
  // Without a CheckWareCountFromUser element the call fails, and the reply carries no error text.
  const std::u16string missing = Call(5, 3, "<Other/>");
  EXPECT_EQ(OpRet(missing), 0);
  EXPECT_EQ(AttrAt(missing, kWareCheck, "error"), "");
}

TEST_F(CountChecks, MaterialRemainderIsCheckedAgainstTheStoredTotal) {
  InsertMaterials();
  // Materials are refused for a negative remainder and for a remainder above stock. Usage is also
  // checked: stock 10 minus remainder 4 is 6, above straw's total of 5, so it is refused.
  // Remainder 5 uses exactly 5 and passes, while lid's total of 20 lets 6 through.
  const WareCase cases[] = {
      {"negative", R"(materialid="2" salescount="0" stock="10" oddfromuser="-1")", 0,
       "剩余数量不能为负数"},
      {"more left than there was", R"(materialid="2" stock="10" oddfromuser="12")", 0,
       "剩余数量不能大于原数量"},
      {"used above the total", R"(materialid="1" stock="10" oddfromuser="4")", 0,
       "剩余数量不能大于原数量"},
      {"used 7 above a total of 5", R"(materialid="1" stock="10" oddfromuser="3")", 0,
       "剩余数量不能大于原数量"},
      {"used within the total", R"(materialid="2" stock="10" oddfromuser="4")", 1, ""},
      {"used exactly the total", R"(materialid="1" stock="10" oddfromuser="5")", 1, ""},
      {"unknown material", R"(materialid="99" stock="10" oddfromuser="4")", 0, ""},
      {"deleted material", R"(materialid="3" stock="10" oddfromuser="4")", 0, ""},
  };
  for (const WareCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string reply =
        Call(3, 4, std::string("<CheckMaterialCountFromUser ") + c.param + "/>");
    EXPECT_EQ(OpRet(reply), c.opRet);
    EXPECT_EQ(AttrAt(reply, kMaterialCheck, "error"), c.error);
    // A refusal puts its reason only in the check's error attribute and leaves the reply's error
    // string empty.
    EXPECT_EQ(ErrString(reply), "");
  }
}

TEST_F(CountChecks, SettingAMaterialStockFromThePageIsNeverAccepted) {
  InsertMaterials();
  // The request is refused, and the stored stock keeps the 10 it was inserted with.
  const std::u16string reply = Call(3, 1, R"(<SetMaterialStock id="1" stock="3"/>)");
  EXPECT_EQ(OpRet(reply), 0);
  EXPECT_EQ(ErrString(reply), "");
  EXPECT_EQ(RawText(StorePath(), "select stock from tbMaterial where id=1"), "10");
}

struct SheetCase {
  const char* name;
  const char* paper;
  int mode;
  const char* title;  // the template printed
  // Strings each printed sheet must contain.
  std::vector<std::string> present;
  // Strings that must not appear, which shows the other mode's rows were left out.
  std::vector<std::string> absent;
};

TEST_F(CountChecks, WareSheetListsWhatTheHandoverModeCounts) {
  RequirePrinter();
  InsertWares();
  // Mode 1 lists the ordinary wares with their counts, mode 2 lists the combined-stock rows, and
  // each paper has its own template.
  const SheetCase cases[] = {
      {"58 mm, normal mode: ordinary wares only", "58mm热敏纸", 1, "WareCheck58.grid",
       {"可口可乐500ml", "24", "乐事原味薯片70g", "9"}, {"珍珠奶茶", "3.00元饮料"}},
      {"80 mm, quick mode: the combined-stock rows", "80mm热敏纸", 2, "WareCheck80.grid",
       {"3.00元饮料", "40", "7.50元零食", "12"}, {"可口可乐500ml", "珍珠奶茶"}},
      {"A4, normal mode", "A4纸", 1, "WareCheckA4.grid", {"可口可乐500ml", "乐事原味薯片70g"}, {"珍珠奶茶"}},
  };
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChoosePaper(c.paper);
    ASSERT_TRUE(SetHandoverMode(c.mode));
    const PrintedPdf pdf = PrintSheet(5, u"cb-1-10", 1);
    ASSERT_TRUE(pdf.found);
    for (const std::string& text : c.present) EXPECT_NE(pdf.text.find(text), std::string::npos) << text << "\n" << pdf.text;
    for (const std::string& text : c.absent) EXPECT_EQ(pdf.text.find(text), std::string::npos) << text;
    EXPECT_NE(pdf.text.find("星河网咖（演示店）"), std::string::npos);
    EXPECT_NE(pdf.text.find("一楼吧台"), std::string::npos);
    EXPECT_NE(pdf.text.find("早班"), std::string::npos);
    EXPECT_EQ(pdf.title, c.title);
    // The time is written with dashes on every paper.
    const std::string today = U8(Helpers::DateTimeText(std::time(nullptr))).substr(0, 10);
    EXPECT_NE(pdf.text.find(today), std::string::npos) << pdf.text;
  }
}

TEST_F(CountChecks, WareSheetIsRefusedForAnUnknownPaperOrMode) {
  InsertWares();
  struct Case {
    const char* name;
    const char* paper;
    int mode;
  } const cases[] = {{"no paper type", "", 1}, {"another paper", "76mm针式纸", 1},
                     {"handover mode unknown", "58mm热敏纸", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChoosePaper(c.paper);
    ASSERT_TRUE(SetHandoverMode(c.mode));
    // The PDF count taken before the call must be unchanged afterwards, proving nothing was
    // printed.
    const size_t before = PdfsNow().size();
    const size_t seen = CountOf(u"cb-1-10");
    EXPECT_EQ(OpRet(Call(5, 2)), 1);
    EXPECT_EQ(OpRet(AwaitCode(u"cb-1-10", seen)), 0);
    EXPECT_EQ(PdfsNow().size(), before);
  }
}

TEST_F(CountChecks, MaterialSheetListsEveryStoredMaterial) {
  RequirePrinter();
  InsertMaterials();
  ChoosePaper("80mm热敏纸");
  const PrintedPdf pdf = PrintSheet(3, u"cb-1-11", 1);
  ASSERT_TRUE(pdf.found);
  for (const char* text : {"吸管", "杯盖", "星河网咖（演示店）", "一楼吧台"})
    EXPECT_NE(pdf.text.find(text), std::string::npos) << text << "\n" << pdf.text;
  EXPECT_EQ(pdf.text.find("旧杯套"), std::string::npos) << "a deleted material was listed";
  EXPECT_EQ(pdf.title, "MaterialCheck80.grid");
}

// A sheet that did not come out is reported with the reason, so the cashier
// does not count from a sheet that was never printed; nothing reaches paper.
// A sheet without a printer named goes to the default printer.
TEST_F(CountChecks, ASheetThatDidNotPrintSaysWhy) {
  RequirePrinter();
  InsertWares();
  InsertMaterials();
  ASSERT_TRUE(SetHandoverMode(1));
  struct Case {
    const char* name;
    std::string printer;
    std::function<void()> arrange;
    std::function<void()> undo;
    int opRet;
    std::string error;
  };
  const std::string queue = CupsServer::kQueue;
  // An empty printer name prints on the default queue. An unknown name is reported by name. A
  // queue rejecting jobs and a host thread refusing to run the job both report the same generic
  // failure.
  const Case cases[] = {
      {"printed on the printer named", queue, {}, {}, 1, ""},
      {"printed on the default printer", "", {}, {}, 1, ""},
      {"printer not installed", "后台打印机", {}, {}, 0, "未找到打印机：后台打印机，打印失败"},
      {"queue refusing jobs", queue,
       [&] { ThePrinter()->Lp("cupsreject " + queue); },
       [&] { ThePrinter()->Lp("cupsaccept " + queue); }, 0, "打印功能异常，打印失败"},
      {"host not running the job", queue,
       [&] { hostThread.SetMode(HostLoop::Mode::kRefuse); },
       [&] { hostThread.SetMode(HostLoop::Mode::kRun); }, 0, "打印功能异常，打印失败"},
  };
  for (const Case& c : cases) {
    for (const Sheet& sheet : kSheets) {
      SCOPED_TRACE(std::string(c.name) + ", " + U8(sheet.code));
      ChoosePrinter(c.printer);
      // The arrangement is set up before the sheet is started.
      if (c.arrange) c.arrange();
      const std::vector<std::string> before = PdfsNow();
      const std::u16string payload = SheetReply(sheet.mainId, sheet.code);
      // The undo runs before any check, so the next sheet and case find the queue accepting and
      // the host thread running.
      if (c.undo) c.undo();
      EXPECT_EQ(OpRet(payload), c.opRet) << U8(payload);
      EXPECT_EQ(ErrString(payload), c.error);
      if (c.opRet == 1) {
        EXPECT_TRUE(AwaitPdf(before).found);
      } else {
        // A refused sheet must leave no queued job and no new PDF.
        EXPECT_EQ(ThePrinter()->WaitingJobs(), "") << "a refused sheet may still print";
        EXPECT_EQ(PdfsNow(), before);
      }
    }
  }
}

// No scheduler to ask at all: the printer named is not found, and a sheet
// without a printer named has nowhere to go.
TEST_F(CountChecks, WithoutAPrintServiceTheSheetSaysWhy) {
  InsertWares();
  InsertMaterials();
  ASSERT_TRUE(SetHandoverMode(1));
  // The socket path in the work directory has no scheduler behind it. The override lasts until the
  // test ends.
  const NoPrintService none(HandoverWorkDir() + "no-cupsd.sock");
  struct Case {
    std::string printer;
    // A named printer that cannot be found is reported by name. With no printer named and no
    // scheduler, a different message says none was chosen.
    std::string error;
  } const cases[] = {{"TilloraTest", "未找到打印机：TilloraTest，打印失败"},
                     {"", "未选择打印机，打印失败"}};
  for (const Case& c : cases) {
    for (const Sheet& sheet : kSheets) {
      SCOPED_TRACE("printer \"" + c.printer + "\", " + U8(sheet.code));
      ChoosePrinter(c.printer);
      const std::u16string payload = SheetReply(sheet.mainId, sheet.code);
      EXPECT_EQ(OpRet(payload), 0) << U8(payload);
      EXPECT_EQ(ErrString(payload), c.error);
    }
  }
}

TEST_F(CountChecks, MaterialSheetWithoutPaperTypeReportsFailure) {
  InsertMaterials();
  // Both the material sheet and the ware sheet need a paper type. Here the call is accepted, but
  // the callback reports failure.
  ChoosePaper("");
  EXPECT_EQ(OpRet(Call(3, 3)), 1);
  EXPECT_EQ(OpRet(AwaitCode(u"cb-1-11")), 0);
}

}  // namespace

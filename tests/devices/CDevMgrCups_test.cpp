// Printing through the whole path: a worker posts the job, the host thread
// runs the print routine, the grid renders it and a private CUPS scheduler
// (tests/grid/cups_fixture.sh) prints it on a cups-pdf queue. The PDF's text
// holds the filled placeholders and the list rows. The printer listing reads
// the same scheduler, and so does the settings' test page (2/10, "cb-1-12").
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "DevicesFixture.h"
#include "SocatPair.h"
#include "common/WithPrivateCups.h"
#include "support/CXmlDoc.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kJobDone = 60s;  // filters may be slow to start on a busy machine

class CDevMgrCups : public WithPrivateCups<DevicesTest> {
protected:
  // Posts from a worker thread, as the operations do; the job's result.
  template <typename Post>
  bool FromWorker(Post post) {
    std::future<bool> result = std::async(std::launch::async, post);
    if (result.wait_for(kJobDone) != std::future_status::ready) return false;
    return result.get();
  }

  struct Printed {
    std::string sent;     // the document CUPS accepted
    std::string printed;  // what came out of the cups-pdf queue
  };

  // The queue's filters lose the text mapping of some digits, so the page
  // that came out is checked for words and the accepted document for all.
  Printed PrintedText() {
    const int jobId = Devices().LastPrintJobId();
    std::string pdf;
    const bool done =
        GridTest::waitFor([&] { return !(pdf = s_cups->FinishedPdf(jobId)).empty(); }, kJobDone);
    EXPECT_TRUE(done) << "no PDF for job " << jobId << "; waiting: " << s_cups->WaitingJobs();
    if (!done) return {};
    return {GridTest::PdfText(s_cups->SubmittedDocument(jobId)), GridTest::PdfText(pdf)};
  }
};

void ExpectAll(const std::string& text, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_EQ(text.find('#'), std::string::npos) << "a placeholder was left:\n" << text;
}

TEST_F(CDevMgrCups, ReceiptArrivesWithItsPlaceholdersAndLines) {
  ReceiptJob job;
  job.printer = U16(CupsServer::kQueue);
  job.templatePath = TemplatePath("Xiaopiao58.grid");
  job.fontSize = 9;
  job.time = u"2024-05-06 07:08:09";
  job.title = u"星海网吧";
  job.tail = u"欢迎再次光临";
  job.siteNo = u"A12";
  job.total = u"12.00";
  job.pay = u"20.00";
  job.odd = u"8.00";
  job.lines = {{u"可乐", u"3.50", u"2", u"7.00"}, {u"泡面", u"5.00", u"1", u"5.00"}};
  ASSERT_TRUE(FromWorker([&] { return Devices().PostReceipt(job, PrintKind::kReceipt58); }));
  const Printed out = PrintedText();
  ExpectAll(out.sent, {"星海网吧", "欢迎再次光临", "A12", "12.00", "20.00", "8.00",
                       "2024-05-06 07:08:09", "可乐", "7.00", "泡面", "5.00"});
  ExpectAll(out.printed, {"星海网吧", "欢迎再次光临", "可乐", "泡面", "合计"});
  EXPECT_EQ(U8(Devices().GridPrinterName()), "") << "the receipt's printer stayed selected";
}

TEST_F(CDevMgrCups, LabelPrintsOnTheDefaultPrinterWhenNoneIsNamed) {
  LabelJob job;
  job.templatePath = TemplatePath("BuGanJiao.grid");
  job.fontSize = 10;
  job.netbarName = u"星海网吧";
  job.time = u"07:08:09";
  job.orderId = u"17(2/3)";
  job.wareName = u"奶茶(少糖)";
  job.siteNo = u"B07";
  job.price = u"¥6.00";
  ASSERT_TRUE(FromWorker([&] { return Devices().PostLabel(job); }));
  const Printed out = PrintedText();
  ExpectAll(out.sent, {"星海网吧", "07:08:09", "17(2/3)", "奶茶(少糖)", "B07", "¥6.00"});
  ExpectAll(out.printed, {"星海网吧", "奶茶", "少糖", "座位"});
}

TEST_F(CDevMgrCups, A4CountCheckSheetArrivesWithEveryItem) {
  CheckSheetJob job;
  job.printer = U16(CupsServer::kQueue);
  job.templatePath = TemplatePath("WareCheckA4.grid");
  job.fontSize = 9;
  job.netbarName = u"星海网吧";
  job.barName = u"一楼吧台";
  job.time = u"2024-05-06 07:08:09";
  job.sectionType = u"早班";
  for (int i = 1; i <= 90; ++i) {
    job.items.push_back({U16("商品" + std::to_string(i)), U16(std::to_string(1000 + i))});
  }
  ASSERT_TRUE(FromWorker([&] { return Devices().PostCheckSheet(job, PrintKind::kCheckSheetA4); }));
  const Printed out = PrintedText();
  const std::string& text = out.sent;
  ExpectAll(text, {"星海网吧", "一楼吧台", "早班", "2024-05-06 07:08:09"});
  ExpectAll(out.printed, {"商品盘点表", "星海网吧", "一楼吧台", "早班", "商品"});
  for (int i = 1; i <= 90; ++i) {
    EXPECT_NE(text.find("商品" + std::to_string(i)), std::string::npos) << i;
    EXPECT_NE(text.find(std::to_string(1000 + i)), std::string::npos) << i;
  }
}

TEST_F(CDevMgrCups, PrinterListingNamesTheSchedulersQueues) {
  std::vector<std::u16string> printers;
  ASSERT_TRUE(Devices().ListPrinters(printers));
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(U8(printers[0]), CupsServer::kQueue);
}

// A queue that never takes the job (stopped): the grid gives up after its
// time-out and the worker hears false, well within the hand-over bound.
TEST_F(CDevMgrCups, JobThePrinterNeverTakesFailsTheWorker) {
  s_cups->Lp(std::string("cupsdisable ") + CupsServer::kQueue);
  Devices().SetPrintTimeout(1500ms);
  LabelJob job;
  job.printer = U16(CupsServer::kQueue);
  job.templatePath = TemplatePath("BuGanJiao.grid");
  std::future<bool> result = std::async(std::launch::async, [&] { return Devices().PostLabel(job); });
  const bool ended = result.wait_for(Devices().HandOverTimeout() * 3) == std::future_status::ready;
  s_cups->Lp(std::string("cupsenable ") + CupsServer::kQueue);
  ASSERT_TRUE(ended) << "the worker still waits for a job the printer never took";
  EXPECT_FALSE(result.get());
  EXPECT_EQ(s_cups->WaitingJobs(), "") << "the job stayed queued and may print late";
}

// Printers first, then ports; a port the barcode monitor holds is listed too.
TEST_F(CDevMgrCups, DeviceListNamesPrintersThenPorts) {
  SocatPair pair(DevicesWorkDir(), "devicelist");
  ASSERT_TRUE(pair.Ready());
  ::setenv("TILLORA_EXTRA_PORTS", pair.Port().c_str(), 1);
  ASSERT_TRUE(SaveSetting("Pos", "com", pair.Port()));
  ASSERT_EQ(OpRet(Call(2, 8)), 1);
  ASSERT_TRUE(GridTest::waitFor([&] { return ProcessHolds(pair.Port()); }, kJobDone));
  const std::u16string reply = Call(2, 2);
  ::unsetenv("TILLORA_EXTRA_PORTS");
  EXPECT_EQ(OpRet(reply), 1);
  CXmlDoc doc(reply);
  ASSERT_TRUE(doc.Find(u"/FUNCTION/ReturnValue/Devicelist"));
  ASSERT_TRUE(doc.Enter());
  std::vector<std::string> printers;
  while (doc.Find(u"Printer")) printers.push_back(U8(doc.GetAttr(u"name")));
  doc.RewindSiblings();
  std::vector<std::string> ports;
  while (doc.Find(u"Com")) ports.push_back(U8(doc.GetAttr(u"name")));
  EXPECT_EQ(printers, std::vector<std::string>{CupsServer::kQueue});
  ASSERT_FALSE(ports.empty());
  EXPECT_EQ(ports.back(), pair.Port());
  EXPECT_LT(reply.rfind(u"<Printer"), reply.find(u"<Com")) << "printers come first";
}

// ---- The settings' test page (2/10) ------------------------------------------------

constexpr std::string_view kCafeAndBar =
    R"(<SaveNetbarLogin id="20001" pw="pw" netbarname="星海网吧" barname="一楼吧台" barid="7" )"
    R"(cashier="李明" currentworksection="早班"/>)";

std::string TestPageParam(std::string_view printer, std::string_view kind) {
  return "<PrintTestPage printer=\"" + std::string(printer) + "\" kind=\"" + std::string(kind) +
         "\"/>";
}

std::string ErrString(std::u16string_view reply) {
  CXmlDoc doc(reply);
  return doc.Find(u"/FUNCTION/ReturnValue/ErrString") ? U8(doc.GetValue()) : "<none>";
}

class TestPage : public CDevMgrCups {
protected:
  void SetUp() override {
    CDevMgrCups::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(OpRet(Call(2, 3, kCafeAndBar)), 1) << "the café's store did not open";
  }

  // Starts 2/10 with `param` and waits for its "cb-1-12"; the payload.
  std::u16string PrintTestPage(std::string_view param) {
    EXPECT_EQ(OpRet(Call(2, 10, param)), 1) << "the worker did not start";
    if (!page.WaitForCalls(1, kJobDone)) return u"<no callback>";
    const std::vector<RecordedCall> calls = page.Calls();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(U8(calls[0].code), "cb-1-12");
    EXPECT_NE(calls[0].thread, std::this_thread::get_id()) << "printed on the calling thread";
    CXmlDoc head(calls[0].payload);
    EXPECT_TRUE(head.Find(u"/FUNCTION/Head/SubID"));
    EXPECT_EQ(U8(head.GetValue()), "10");
    return calls[0].payload;
  }
};

struct TestPageCase {
  const char* name;
  const char* kind;
  std::vector<std::string> sent;     // in the document CUPS accepted
  std::vector<std::string> printed;  // in the queue's PDF
};

void PrintTo(const TestPageCase& c, std::ostream* out) { *out << c.name; }

class TestPageForms : public TestPage, public ::testing::WithParamInterface<TestPageCase> {};

TEST_P(TestPageForms, OneJobOnTheNamedQueueSaysWhatItIs) {
  const TestPageCase& c = GetParam();
  const std::u16string payload = PrintTestPage(TestPageParam(CupsServer::kQueue, c.kind));
  EXPECT_EQ(OpRet(payload), 1) << U8(payload);
  EXPECT_EQ(ErrString(payload), "");
  ASSERT_EQ(host.RanOn().size(), 1u) << "one job for the host thread";
  const Printed out = PrintedText();
  ExpectAll(out.sent, c.sent);
  ExpectAll(out.printed, c.printed);
  EXPECT_EQ(U8(Devices().GridPrinterName()), "") << "the tested printer stayed selected";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TestPageForms,
    ::testing::Values(
        TestPageCase{"Receipt", "receipt",
                     {"打印测试页", "网吧：星海网吧", "吧台：一楼吧台", "打印机：", "TilloraTest",
                      "测试商品一", "6.00"},
                     {"打印测试页", "星海网吧", "一楼吧台", "TilloraTest", "合计"}},
        TestPageCase{"Label", "label",
                     {"星海网吧 一楼吧台", "打印测试页", "(TilloraTest)", "0(1/1)", "¥0.00"},
                     {"星海网吧", "打印测试页", "TilloraTest", "座位"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::string param;
  const char* error;
};

// Nothing reaches the host thread, so nothing can print.
TEST_F(TestPage, WithoutAnInstalledPrinterAndKnownKindNothingPrints) {
  const RefusedCase cases[] = {
      {"no printer named", TestPageParam("", "receipt"), "未选择打印机，打印失败"},
      {"no parameter", "", "未选择打印机，打印失败"},
      {"unknown printer", TestPageParam("NoSuchQueue", "label"),
       "未找到打印机：NoSuchQueue，打印失败"},
      {"unknown kind", TestPageParam(CupsServer::kQueue, "sheet"), "测试页类型错误，打印失败"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = page.Calls().size();
    EXPECT_EQ(OpRet(Call(2, 10, c.param)), 1);
    ASSERT_TRUE(page.WaitForCalls(before + 1, kJobDone));
    const std::u16string payload = page.Calls()[before].payload;
    EXPECT_EQ(OpRet(payload), 0);
    EXPECT_EQ(ErrString(payload), c.error);
  }
  EXPECT_TRUE(host.RanOn().empty()) << "a job was handed to the host";
  EXPECT_EQ(Devices().LastPrintJobId(), 0);
  EXPECT_EQ(s_cups->WaitingJobs(), "");
}

// A queue that never takes the job: the owner hears that printing failed.
TEST_F(TestPage, JobThePrinterRefusesAnswersZero) {
  s_cups->Lp(std::string("cupsdisable ") + CupsServer::kQueue);
  Devices().SetPrintTimeout(1500ms);
  const std::u16string payload = PrintTestPage(TestPageParam(CupsServer::kQueue, "receipt"));
  s_cups->Lp(std::string("cupsenable ") + CupsServer::kQueue);
  EXPECT_EQ(OpRet(payload), 0);
  EXPECT_EQ(ErrString(payload), "打印功能异常，打印失败");
}

// The command-line driver lists the same devices, one JSON line each.
TEST_F(CDevMgrCups, DriverListsPrintersAndPortsAsJsonLines) {
  SocatPair pair(DevicesWorkDir(), "driver");
  ASSERT_TRUE(pair.Ready());
  const std::string driver = std::string(TILLORA_TEST_BINARY_DIR) + "/bin/pexlunectl";
  // A work directory of its own: the test's core holds this one, and a
  // second core on it is refused.
  const std::string driverDir = DevicesWorkDir() + "driver";
  std::filesystem::create_directories(driverDir);
  std::filesystem::copy_file(DevicesWorkDir() + "ClientConfig.xml", driverDir + "/ClientConfig.xml",
                             std::filesystem::copy_options::overwrite_existing);
  const GridTest::CommandResult listed =
      GridTest::Run("TILLORA_EXTRA_PORTS=" + GridTest::Quote(pair.Port()) + " " +
                    GridTest::Quote(driver) + " --workdir " + GridTest::Quote(driverDir) +
                    " --list-devices");
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_TRUE(listed.output.starts_with(std::string("{\"type\":\"printer\",\"name\":\"") +
                                        CupsServer::kQueue + "\"}\n"))
      << listed.output;
  EXPECT_TRUE(listed.output.ends_with("{\"type\":\"port\",\"name\":\"" + pair.Port() + "\"}\n"))
      << listed.output;
}

}  // namespace

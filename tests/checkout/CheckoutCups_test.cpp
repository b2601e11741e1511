// Checkout printing through the whole path: the worker hands its jobs to the
// host thread, the device manager fills the shipped templates on the grid,
// and a private CUPS scheduler (tests/grid/cups_fixture.sh) prints them on a
// cups-pdf queue. The PDFs' text holds the filled placeholders and the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "checkout/CheckoutFixture.h"
#include "devices/CDevMgr.h"
#include "common/WithPrivateCups.h"
#include "service/CServiceManager.h"
#include "store/sqlite3x.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kJobDone = 60s;  // filters may be slow to start on a busy machine

class CheckoutCups : public WithPrivateCups<CheckoutTest> {
protected:
  CDevMgr& Devices() { return *CServiceManager::GetInstance().GetDevMgr(); }

  // The text of the document CUPS accepted for job `jobId`, once cups-pdf has
  // printed it. The printed PDF must exist, but its text is not read back:
  // cups-pdf's re-rendering loses the character map of some digits of the
  // regular face, while the accepted document keeps every character.
  std::string PrintedText(int jobId) {
    std::string pdf;
    const bool done =
        GridTest::waitFor([&] { return !(pdf = s_cups->FinishedPdf(jobId)).empty(); }, kJobDone);
    EXPECT_TRUE(done) << "no PDF for job " << jobId << "; waiting: " << s_cups->WaitingJobs();
    if (!done) return {};
    EXPECT_NE(GridTest::PdfText(pdf).find("星海网吧"), std::string::npos) << pdf;
    return GridTest::PdfText(s_cups->SubmittedDocument(jobId));
  }

  // Jobs the scheduler has taken so far, finished or not.
  static int JobCount() {
    const std::string listing = s_cups->Lp("lpstat -W all -o " + std::string(CupsServer::kQueue));
    return static_cast<int>(std::count(listing.begin(), listing.end(), '\n'));
  }
};

// The text with every run of white space made one blank, so a grid row
// reads as its cells in order.
std::string Flattened(const std::string& text) {
  std::string flat;
  bool blank = false;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
    if (space && !blank && !flat.empty()) flat += ' ';
    if (!space) flat += c;
    blank = space;
  }
  return flat;
}

void ExpectAll(const std::string& text, std::initializer_list<const char*> parts) {
  const std::string flat = Flattened(text);
  for (const char* part : parts)
    EXPECT_NE(flat.find(part), std::string::npos) << part << "\n" << flat;
  EXPECT_EQ(flat.find('#'), std::string::npos) << "a placeholder was left:\n" << flat;
}

// The document's own example: two units of one ware and one made-to-order
// unit, sold when the counter stands at 6.
TEST_F(CheckoutCups, AReceiptAndALabelArriveAsPdfsWithTheirTexts) {
  {
    sqlite3x::connection raw;
    raw.open(StorePath());
    raw.execute("update tbGlobal set curWareSalesId=6 where ID=0");
  }
  EnableReceipts("58mm热敏纸", CupsServer::kQueue);
  EnableLabels(CupsServer::kQueue);
  const std::u16string payload =
      Checkout(CheckoutParam({{Ware::kCola, 2, "3.50", ""}, {Ware::kMilkTea, 1, "6.00", "少糖"}},
                             "A12", "13.00", "20.00", "7.00"));
  EXPECT_EQ(OpRet(payload), 1);
  EXPECT_EQ(ValueAt(payload, "/FUNCTION/ReturnValue/ErrString"), "") << "everything printed";
  EXPECT_EQ(StoredSales(), (Strings{"7(1/3)", "7(2/3)", "7(3/3)"}));
  ASSERT_EQ(printHost.Labels().size(), 1u);
  ASSERT_EQ(printHost.Receipts().size(), 1u);

  // The host prints the label first, then the receipt: consecutive jobs.
  const int receiptJob = Devices().LastPrintJobId();
  ASSERT_GT(receiptJob, 1);
  const std::string label = PrintedText(receiptJob - 1);
  const std::string time = U8(printHost.Labels()[0].label->time);
  ExpectAll(label, {"星海网吧", "单号：7(1/1)", time.c_str(), "奶茶(少糖)", "座位：A12 ¥6.00"});
  const std::string receipt = PrintedText(receiptJob);
  const std::string stamp = "时间：" + U8(printHost.Receipts()[0].receipt->time);
  ExpectAll(receipt, {"星海网吧欢迎您", "座位号：A12", stamp.c_str(), "可乐 2 7.00", "奶茶 1 6.00",
                      "合计 13.00", "实收 20.00", "找零 7.00", "谢谢惠顾"});
}

// Every print succeeds here, so every label and copy is printed: labels
// numbered among the made-to-order units, and `Number` receipts on 80 mm.
TEST_F(CheckoutCups, EveryMadeToOrderUnitGetsItsLabelAndTheReceiptItsCopies) {
  EnableReceipts("80mm热敏纸", CupsServer::kQueue, "2");
  EnableLabels(CupsServer::kQueue);
  const int before = JobCount();
  EXPECT_EQ(OpRet(Checkout(CheckoutParam({{Ware::kMilkTea, 2, "6.00", "少糖"},
                                          {Ware::kCola, 1, "3.50", ""},
                                          {Ware::kFriedRice, 1, "12.00", "加辣"}}))),
            1);
  Strings labels;
  for (const PostedJob& job : printHost.Labels()) {
    labels.push_back(U8(job.label->orderId) + " " + U8(job.label->wareName) + " " +
                     U8(job.label->price));
  }
  EXPECT_EQ(labels, (Strings{"1(1/3) 奶茶(少糖) ¥6.00", "1(2/3) 奶茶(少糖) ¥6.00",
                             "1(3/3) 炒饭(加辣) ¥12.00"}));
  const std::vector<PostedJob> receipts = printHost.Receipts();
  ASSERT_EQ(receipts.size(), 2u);
  for (const PostedJob& job : receipts) EXPECT_EQ(job.kind, PrintKind::kReceipt80);
  EXPECT_EQ(JobCount() - before, 5) << "three labels and two receipts reached CUPS";
}

// A queue the scheduler does not have: CUPS refuses the receipt, the sale
// stays stored and the page hears success, and that the receipt did not
// print. The host took the job, so the second copy is still tried.
TEST_F(CheckoutCups, AReceiptForAnUnknownQueueFailsButTheSaleIsStored) {
  EnableReceipts("58mm热敏纸", "NoSuchQueue", "2");
  const std::u16string payload = Checkout(CheckoutParam({{Ware::kCola, 1, "3.50", ""}}));
  EXPECT_EQ(OpRet(payload), 1);
  EXPECT_EQ(ValueAt(payload, "/FUNCTION/ReturnValue/ErrString"),
            "销售已保存，但小票未打印：未找到打印机：NoSuchQueue");
  EXPECT_EQ(StoredSales(), (Strings{"1(1/1)"}));
  EXPECT_EQ(printHost.Receipts().size(), 2u) << "a refused copy ended the others";
}

// A queue state the test sets for its duration and undoes after.
class QueueChange {
public:
  QueueChange(const CupsServer& server, std::string_view apply, std::string undo)
      : m_server(server), m_undo(std::move(undo)) {
    if (!apply.empty()) m_server.Lp(std::string(apply) + " " + CupsServer::kQueue);
  }
  ~QueueChange() {
    if (!m_undo.empty()) m_server.Lp(m_undo + " " + CupsServer::kQueue);
  }
  QueueChange(const QueueChange&) = delete;
  QueueChange& operator=(const QueueChange&) = delete;

private:
  const CupsServer& m_server;
  std::string m_undo;
};

// The sale is stored whatever did not print, and the page hears what did
// not and why: a printer that is not installed is named; one that is
// installed but takes no job reads as the print function failing.
TEST_F(CheckoutCups, PaperThatDidNotPrintIsNamedWhileTheSaleIsStored) {
  struct Case {
    const char* name;
    const char* receiptPrinter;
    const char* labelPrinter;
    const char* queueChange;  // applied for the case, undone after
    const char* undo;
    const char* error;
  };
  const Case cases[] = {
      {"everything printed", CupsServer::kQueue, CupsServer::kQueue, "", "", ""},
      {"receipt printer not installed", "XP-58", CupsServer::kQueue, "", "",
       "销售已保存，但小票未打印：未找到打印机：XP-58"},
      {"label printer not installed", CupsServer::kQueue, "XP-LABEL", "", "",
       "销售已保存，但订单标签未打印：未找到打印机：XP-LABEL"},
      {"queue rejects jobs", CupsServer::kQueue, CupsServer::kQueue, "cupsreject", "cupsaccept",
       "销售已保存，但订单标签未打印：打印功能异常；小票未打印：打印功能异常"},
  };
  int stored = 0;
  for (const Case& c : cases) {
    EnableReceipts("58mm热敏纸", c.receiptPrinter);
    EnableLabels(c.labelPrinter);
    const QueueChange change(*s_cups, c.queueChange, c.undo);
    const std::u16string payload =
        Checkout(CheckoutParam({{Ware::kMilkTea, 1, "6.00", ""}, {Ware::kCola, 1, "3.50", ""}}));
    EXPECT_EQ(OpRet(payload), 1) << c.name;
    EXPECT_EQ(ValueAt(payload, "/FUNCTION/ReturnValue/ErrString"), c.error) << c.name;
    stored += 2;
    EXPECT_EQ(StoredCount(), stored) << c.name;
  }
  EXPECT_EQ(printHost.Labels().size(), 4u) << "every label was handed over";
  EXPECT_EQ(printHost.Receipts().size(), 4u) << "every receipt was handed over";
}

}  // namespace

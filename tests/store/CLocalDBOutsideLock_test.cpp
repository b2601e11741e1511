// A store file that another program has open: a backup copying it, or a
// support engineer's sqlite3 session. Its locks last a moment; the store
// must wait for them instead of failing the checkout and closing itself.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "StoreTestDir.h"
#include "common/ChildOnPipes.h"

namespace {

using namespace std::chrono_literals;

// The sqlite3 shell on the store file, fed through a pipe; it answers each
// statement as soon as it has run, so a test knows when its lock is taken.
// The sqlite3 shell on the store's file, as a person at the till's PC would
// open it; it ends at the end of its input.
class OutsideShell {
public:
  explicit OutsideShell(const std::string& file)
      : m_shell({"sqlite3", file}, ChildOnPipes::AtEnd::kWaitForIt) {}

  // Runs the statements and waits until the shell has done them.
  bool Run(const std::string& statements) {
    if (!m_shell.WriteLine(statements + "\nSELECT 'done';")) return false;
    for (std::string line = m_shell.ReadLine(); !line.empty(); line = m_shell.ReadLine()) {
      if (line == "done\n") return true;
    }
    return false;
  }

private:
  ChildOnPipes m_shell;
};

WareSaleInfo SoldCola(std::string_view id) {
  WareSaleInfo sale;
  sale.id = U16(id);
  sale.time = 1700000000;
  sale.wareId = 1;
  sale.wareName = u"可乐";
  sale.count = 1;
  sale.price = 3.5f;
  sale.usable = true;
  return sale;
}

struct OutsideLockCase {
  const char* name;
  const char* journalMode;  // of the file when the outside program opens it
  const char* hold;         // what the outside program holds
};

const OutsideLockCase kCases[] = {
    // A reader on a write-ahead-log file never blocks the writer.
    {"ReaderOnWalFile", "WAL", "BEGIN; SELECT count(*) FROM tbSalesWare;"},
    // On a rollback-journal file (one restored from a copy) the reader is
    // there when the store opens, and the commit must wait for it.
    {"ReaderOnRollbackJournalFile", "DELETE", "BEGIN; SELECT count(*) FROM tbSalesWare;"},
    // A session about to change something holds the write lock briefly.
    {"WriterHoldingTheWriteLock", "WAL", "BEGIN IMMEDIATE;"},
};

// Names the case in test listings instead of its bytes.
void PrintTo(const OutsideLockCase& c, std::ostream* out) { *out << c.name; }

class CLocalDBOutsideLock : public StoreTestDir,
                            public ::testing::WithParamInterface<OutsideLockCase> {};

}  // namespace

TEST_P(CLocalDBOutsideLock, ACheckoutWaitsForTheLockAndTheStoreStaysOpen) {
  const OutsideLockCase& c = GetParam();
  {
    CLocalDB first;
    ASSERT_TRUE(first.InitDB(DbPath()));
  }
  Raw().Exec(std::string("PRAGMA journal_mode=") + c.journalMode);

  OutsideShell outside(U8(DbPath()));
  ASSERT_TRUE(outside.Run(c.hold)) << "the sqlite3 shell did not start";
  // Let go only once the store is busy with its open and its write.
  std::thread release([&outside] {
    std::this_thread::sleep_for(300ms);
    outside.Run("COMMIT;");
  });
  CLocalDB store;
  const bool opened = store.InitDB(DbPath());
  const bool written = opened && store.InserWareSale({SoldCola("1(1/1)")});
  release.join();

  EXPECT_TRUE(opened);
  EXPECT_TRUE(written);
  // A failed batch would have closed the store for the rest of the run.
  EXPECT_TRUE(store.InserWareSale({SoldCola("2(1/1)")}));
  EXPECT_EQ(Raw().Int("select count(*) from tbSalesWare"), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, CLocalDBOutsideLock, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A store file that another program has open: a backup copying it, or a
// support engineer's sqlite3 session. Its locks last a moment; the store
// must wait for them instead of failing the checkout and closing itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "StoreTestDir.h"

namespace {

using namespace std::chrono_literals;

// The sqlite3 shell on the store file, fed through a pipe; it answers each
// statement as soon as it has run, so a test knows when its lock is taken.
class OutsideShell {
public:
  explicit OutsideShell(const std::string& file) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(in[1]);
      ::close(out[0]);
      ::execlp("sqlite3", "sqlite3", file.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_in = ::fdopen(in[1], "w");
    m_out = ::fdopen(out[0], "r");
  }
  ~OutsideShell() {
    if (m_in) std::fclose(m_in);  // the shell ends at the end of its input
    if (m_out) std::fclose(m_out);
    if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
  }

  // Runs the statements and waits until the shell has done them.
  bool Run(const std::string& statements) {
    if (!m_in || !m_out) return false;
    std::fprintf(m_in, "%s\nSELECT 'done';\n", statements.c_str());
    std::fflush(m_in);
    char line[256];
    while (std::fgets(line, sizeof line, m_out)) {
      if (std::string(line) == "done\n") return true;
    }
    return false;
  }

private:
  pid_t m_pid = -1;
  std::FILE* m_in = nullptr;
  std::FILE* m_out = nullptr;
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

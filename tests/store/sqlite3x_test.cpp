/*
 * Checks the sqlite3x wrapper on real files: a connection opens a file, a command prepares and
 * binds a statement, a reader steps through its rows and a transaction brackets writes. Each test
 * opens a fresh file through the fixture and works on table t, with an integer column a and a text
 * column b. Failures surface as sqlite3x::database_error carrying a message, while column indexes
 * outside the row throw std::out_of_range. Readers taken from one command share its statement, and
 * the statement resets only when the last of them closes.
 */
#include "store/sqlite3x.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "StoreTestDir.h"

namespace {

class Sqlite3x : public StoreTestDir {
 protected:
  void SetUp() override {
    StoreTestDir::SetUp();
    // Every test starts with an open connection to a new file that holds the empty table t.
    con.open(DbPath());
    con.execute("create table t (a INTEGER, b TEXT)");
  }
  // count(*) always yields exactly one row, so the result of read is not checked here.
  int Rows() {
    sqlite3x::command cmd(con, "select count(*) from t");
    sqlite3x::reader r = cmd.execute_reader();
    r.read();
    return r.get_int(0);
  }
  sqlite3x::connection con;
};

// Runs f and returns the message of the database_error it throws, or a marker when none is thrown.
// Any other exception passes through to the test.
template <typename F>
std::string DatabaseErrorOf(F&& f) {
  try {
    f();
  } catch (const sqlite3x::database_error& e) {
    return e.what();
  }
  return "<no database_error>";
}

}  // namespace

TEST_F(Sqlite3x, NewFileIsUtf16) {
  sqlite3x::command cmd(con, "PRAGMA encoding");
  sqlite3x::reader r = cmd.execute_reader();
  ASSERT_TRUE(r.read());
  // Files the wrapper creates store their text as UTF-16 little endian.
  EXPECT_EQ(U8(r.get_wstring(0)), "UTF-16le");
}

// The wide path is handed to SQLite as UTF-8: a café's folder may have a
// Chinese name.
TEST_F(Sqlite3x, AFileUnderAChineseNameOpensUnderThatName) {
  const std::u16string path = FilePath("收银台.dat");
  {
    sqlite3x::connection other;
    other.open(path);
    other.execute("create table u (a INTEGER)");
  }
  // std::filesystem::exists finds the file under the UTF-8 bytes of the name, so the name reached
  // SQLite unchanged.
  EXPECT_TRUE(std::filesystem::exists(U8(path)));  // Linux paths are bytes
}

TEST_F(Sqlite3x, EmptyTableReadsNoRow) {
  sqlite3x::command cmd(con, u"select * from t");
  sqlite3x::reader r = cmd.execute_reader();
  EXPECT_FALSE(r.read());
}

TEST_F(Sqlite3x, SumOverNoRowsReadsZeroAndNullTextReadsEmpty) {
  sqlite3x::command cmd(con, "select sum(a), max(b) from t");
  sqlite3x::reader r = cmd.execute_reader();
  ASSERT_TRUE(r.read());
  // sum over no rows is NULL in SQLite. get_int reads that NULL as 0, and get_wstring reads the
  // NULL max(b) as empty text.
  EXPECT_EQ(r.get_int(0), 0);
  EXPECT_EQ(r.get_wstring(1), u"");
}

TEST_F(Sqlite3x, ColumnPastTheLastIsOutOfRange) {
  sqlite3x::command cmd(con, "select a, b from t");
  // column_count is known from the prepared statement before any row is read.
  ASSERT_EQ(cmd.column_count(), 2);
  sqlite3x::reader r = cmd.execute_reader();
  try {
    r.get_int(2);
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "index out of range");
  }
  // A negative index is refused the same way.
  EXPECT_THROW(r.get_wstring(-1), std::out_of_range);
}

TEST_F(Sqlite3x, ClosedReaderRefusesEveryCall) {
  sqlite3x::command cmd(con, "select a from t");
  sqlite3x::reader r = cmd.execute_reader();
  r.close();
  // After close, reading and every getter throw database_error instead of touching the statement.
  EXPECT_EQ(DatabaseErrorOf([&] { r.read(); }), "reader is closed");
  EXPECT_EQ(DatabaseErrorOf([&] { r.get_int(0); }), "reader is closed");
}

TEST_F(Sqlite3x, TextRoundTripsAsUtf16AndNarrowAsUtf8) {
  const std::u16string wide = U16("可乐 \"x\" 'y'");
  {
    sqlite3x::command cmd(con, u"insert into t values(?, ?)");
    // bind takes 1-based parameter positions, with overloads for int, 64-bit integers, wide text
    // and narrow UTF-8 text.
    cmd.bind(1, 1);
    cmd.bind(2, wide);
    cmd.execute();
  }
  {
    sqlite3x::command cmd(con, u"insert into t values(?, ?)");
    // 4102444800 is above 2147483647, so it needs the 64-bit overload to be stored and get_int64
    // to come back whole.
    cmd.bind(1, std::int64_t{4102444800});  // beyond 32 bits
    cmd.bind(2, std::string("KL\xe5\x8f\xaf"));
    cmd.execute();
  }
  sqlite3x::command cmd(con, "select a, b from t order by a");
  sqlite3x::reader r = cmd.execute_reader();
  ASSERT_TRUE(r.read());
  EXPECT_EQ(r.get_wstring(1), wide);
  ASSERT_TRUE(r.read());
  EXPECT_EQ(r.get_int64(0), 4102444800);
  // The narrow bytes, bound as UTF-8, read back as the same text in UTF-16.
  EXPECT_EQ(r.get_wstring(1), U16("KL可"));
}

TEST_F(Sqlite3x, ReaderCopiesShareTheStatementUntilTheLastCloses) {
  con.execute("insert into t values(1, 'a'), (2, 'b')");
  sqlite3x::command cmd(con, "select a from t order by a");
  sqlite3x::reader first = cmd.execute_reader();
  ASSERT_TRUE(first.read());
  // A copied reader shares the statement rather than starting a second cursor.
  sqlite3x::reader second = first;
  first.close();  // one reader is still open, so the cursor stays where it is
  ASSERT_TRUE(second.read());
  EXPECT_EQ(second.get_int(0), 2);
  second.close();  // the last one resets the statement: reading starts over
  sqlite3x::reader again = cmd.execute_reader();
  ASSERT_TRUE(again.read());
  EXPECT_EQ(again.get_int(0), 1);
}

TEST_F(Sqlite3x, FailuresCarrySqlitesMessage) {
  EXPECT_NE(DatabaseErrorOf([&] { con.execute("select * from missing"); })
                .find("no such table: missing"),
            std::string::npos);
  sqlite3x::command cmd(con, "select a from t where a = ?");
  // The statement has one parameter, so position 2 is refused with SQLite's own range message.
  EXPECT_EQ(DatabaseErrorOf([&] { cmd.bind(2, 1); }), "column index out of range");
}

TEST_F(Sqlite3x, ClosedConnectionRefusesStatements) {
  con.close();
  con.close();  // closing twice is harmless
  EXPECT_EQ(DatabaseErrorOf([&] { con.execute("select 1"); }), "database is not open");
  EXPECT_EQ(DatabaseErrorOf([&] { sqlite3x::command cmd(con, u"select 1"); }),
            "database is not open");
}

TEST_F(Sqlite3x, OpenFailureIsReported) {
  sqlite3x::connection other;
  // A failed open throws with SQLite's message and leaves the connection closed.
  EXPECT_EQ(DatabaseErrorOf([&] { other.open(DbPath() + u"/missing-folder/x.dat"); }),
            "unable to open database");
  EXPECT_FALSE(other.is_open());
}

TEST_F(Sqlite3x, TransactionRollsBackUnlessCommitted) {
  {
    // false defers the BEGIN to begin(), and leaving the scope without commit rolls the insert
    // back.
    sqlite3x::transaction tx(con, false);
    tx.begin();
    con.execute("insert into t values(1, 'a')");
  }
  EXPECT_EQ(Rows(), 0);
  // true begins at construction, so commit works without a call to begin.
  sqlite3x::transaction tx(con, true);
  con.execute("insert into t values(1, 'a')");
  tx.commit();
  EXPECT_FALSE(tx.in_transaction());
  EXPECT_EQ(Rows(), 1);
}

TEST_F(Sqlite3x, FailedBeginLeavesTheFlagClear) {
  sqlite3x::transaction outer(con, true);
  sqlite3x::transaction inner(con, false);
  // outer already holds a transaction on con, so SQLite refuses inner's BEGIN.
  EXPECT_THROW(inner.begin(), sqlite3x::database_error);  // no nesting in SQLite
  EXPECT_FALSE(inner.in_transaction());
  EXPECT_TRUE(outer.in_transaction());
}

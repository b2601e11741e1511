// CLocalDB: opening the file with a quick integrity check, setting a damaged
// file aside, and getting back on its feet after the disk ran full.
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "store/CLocalDB.h"
#include "store/StoreShapes.h"
#include "support/TextCodec.h"

namespace {

bool IsDamage(int code) { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT; }

// Failures of the disk rather than of the store's data: once space is back
// (or the medium answers again) the same file opens and takes writes.
bool IsDiskTrouble(int code) { return code == SQLITE_FULL || code == SQLITE_IOERR; }

std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// "<file>.damaged-<time>", with a count when that name is taken already:
// rename would silently replace a file kept from an earlier damage.
std::string AsideName(const std::string& path) {
  const std::string base = path + ".damaged-" + Stamp();
  std::string name = base;
  for (int n = 2; std::filesystem::exists(name) || std::filesystem::exists(name + "-wal"); ++n) {
    name = base + "-" + std::to_string(n);
  }
  return name;
}

void MoveAside(const std::string& from, const std::string& to, bool mayBeMissing) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return;
  if (mayBeMissing && errno == ENOENT) return;
  throw sqlite3x::database_error("unable to set the damaged store aside", SQLITE_CANTOPEN, errno);
}

}  // namespace

// False when the file is damaged: its header is not a database's, or SQLite's
// quick check finds a fault. Until the file has passed, closing it must not
// checkpoint a write-ahead log into it, so a damaged file stays as it was.
bool CLocalDB::OpensHealthy() {
  try {
    OpenConnection();
    sqlite3_db_config(m_connection.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3x::command cmd(m_connection, "PRAGMA quick_check(1)");
    sqlite3x::reader r = cmd.execute_reader();
    const bool ok = r.read() && r.get_wstring(0) == u"ok";
    r.close();
    if (ok) sqlite3_db_config(m_connection.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return ok;
  } catch (const sqlite3x::database_error& e) {
    if (IsDamage(e.code())) return false;
    throw;
  }
}

// The damaged file and its log are renamed, never written, so whatever can
// still be read from them is there for recovery; the store's own name is
// then free for a new file. A log left behind would be replayed into the new
// file, so only a missing one is let pass.
void CLocalDB::SetDamagedFileAside() {
  m_connection.close();
  const std::string path = TextCodec::Utf16ToUtf8(db_path);
  const std::string aside = AsideName(path);
  MoveAside(path, aside, false);
  MoveAside(path + "-wal", aside + "-wal", true);
  MoveAside(path + "-shm", aside + "-shm", true);
  m_damageReport = u"本地数据库文件已损坏: " + db_path + u"，已原样保存为 " +
                   TextCodec::Utf8ToUtf16(aside) + u"；已新建本地数据库，商品资料将从服务器重新下载";
}

void CLocalDB::PrepareOpened() {
  MigrateTo8();
  ApplyFastPaths();
  m_transaction = std::make_unique<sqlite3x::transaction>(m_connection, false);
}

// After a batch failed on a full disk the connection is closed; the next call
// opens the file again, so the counter goes on by itself once space is freed.
// False (with the failure noted) while the file still cannot be opened.
bool CLocalDB::ReopenIfDue() {
  if (!m_reopenDue) return true;
  m_reopenDue = false;  // the steps below go through the store's own methods
  try {
    m_connection.close();
    OpenConnection();
    PrepareOpened();
    return true;
  } catch (...) {
    NoteProblem();
    m_reopenDue = true;
    try {
      m_connection.close();
    } catch (...) {  // the next attempt closes it
    }
    return false;
  }
}

// Called inside a catch block: keeps what the failure was.
void CLocalDB::NoteProblem() {
  try {
    throw;
  } catch (const sqlite3x::database_error& e) {
    m_problemCode = e.code() != SQLITE_OK ? e.code() : SQLITE_ERROR;
    m_problemErrno = e.system_errno();
    m_problemText = e.what();
  } catch (const std::exception& e) {
    m_problemCode = SQLITE_ERROR;
    m_problemErrno = 0;
    m_problemText = e.what();
  } catch (...) {
    m_problemCode = SQLITE_ERROR;
    m_problemErrno = 0;
    m_problemText = "unknown failure";
  }
}

bool CLocalDB::DiskTroubleNoted() const { return IsDiskTrouble(m_problemCode); }

std::u16string CLocalDB::DamageReport() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_damageReport;
}

std::u16string CLocalDB::LastProblem() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_problemCode == SQLITE_OK) return {};
  // A quota or the file size limit leaves the cashier as stuck as a full
  // disk does, and is freed the same way.
  if (m_problemCode == SQLITE_FULL || m_problemErrno == ENOSPC || m_problemErrno == EDQUOT ||
      m_problemErrno == EFBIG) {
    return u"磁盘空间不足";
  }
  if (m_problemErrno != 0) return TextCodec::Utf8ToUtf16(std::strerror(m_problemErrno));
  return TextCodec::Utf8ToUtf16(m_problemText);
}

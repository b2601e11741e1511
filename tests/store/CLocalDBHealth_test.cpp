// A damaged file found at open is set aside untouched and a fresh store takes
// its place; a full disk refuses writes with its own text, and the store
// takes writes again, without a new start, once space is freed.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "StoreTestDir.h"
#include "store/CLocalDB.h"

namespace {

namespace fs = std::filesystem;

// The whole file as raw bytes, for a byte-for-byte comparison.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes count copies of one fixed byte at offset, in place and without truncating the file.
void Overwrite(const std::string& path, long offset, std::size_t count) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(offset);
  const std::string garbage(count, '\xA5');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

WareSaleInfo Sale(std::u16string name) {
  WareSaleInfo s;
  s.id = u"1(1/1)";
  s.time = static_cast<std::int64_t>(std::time(nullptr));
  s.wareName = std::move(name);
  return s;
}

// A store with enough wares that tbWare spans many pages, closed again.
void FillStore(const std::u16string& path) {
  CLocalDB db;
  ASSERT_TRUE(db.InitDB(path));
  std::vector<WareInfo> wares;
  for (int id = 1; id <= 400; ++id) {
    WareInfo w;
    w.id = id;
    w.usable = true;
    w.name = u"ware number " + U16(std::to_string(id)) + u" with a long enough name";
    wares.push_back(w);
  }
  ASSERT_TRUE(db.InsertWare(wares));
  ASSERT_TRUE(db.InserWareSale({Sale(u"old sale")}));
}

struct Damage {
  const char* what;
  std::function<void(const std::u16string& path)> inflict;
};

std::vector<Damage> Damages() {
  return {
      {"header overwritten", [](const std::u16string& path) { Overwrite(U8(path), 0, 100); }},
      {"a page of tbWare's b-tree",
       [](const std::u16string& path) {
         // Pages are numbered from 1, so page p starts at (p - 1) times the page size: with
         // 4096-byte pages and root page 3, the write lands at byte 8192; the block closes this
         // connection before the write.
         int pageSize = 0, rootPage = 0;
         {
           RawDb raw(path);
           pageSize = raw.Int("PRAGMA page_size");
           rootPage = raw.Int("select rootpage from sqlite_master where name = 'tbWare'");
         }
         Overwrite(U8(path), static_cast<long>(rootPage - 1) * pageSize, 64);
         // The damage must show: quick_check either throws, and its message is used instead, or
         // returns something other than ok.
         std::string verdict;
         try {
           verdict = RawDb(path).Text("PRAGMA quick_check");
         } catch (const sqlite3x::database_error& e) {
           verdict = e.what();
         }
         ASSERT_NE(verdict, "ok");
       }},
  };
}

class StoreHealth : public StoreTestDir {};

}  // namespace

TEST_F(StoreHealth, DamagedFileIsKeptAsideUntouchedAndAFreshStoreOpens) {
  const std::vector<Damage> damages = Damages();
  for (std::size_t i = 0; i < damages.size(); ++i) {
    const Damage& d = damages[i];
    const std::u16string path = FilePath("damaged-" + std::to_string(i) + ".dat");
    FillStore(path);
    d.inflict(path);
    // The damaged bytes, taken before InitDB, so the set-aside file can be compared with them.
    const std::string damaged = Bytes(U8(path));

    CLocalDB db;
    // InitDB still succeeds, and the report carries the fixed message and the file's path.
    ASSERT_TRUE(db.InitDB(path)) << d.what;
    const std::string report = U8(db.DamageReport());
    EXPECT_NE(report.find("本地数据库文件已损坏"), std::string::npos) << d.what << ": " << report;
    EXPECT_NE(report.find(U8(path)), std::string::npos) << d.what << ": " << report;

    std::string aside;
    // The set-aside file is the one whose name begins with the path plus ".damaged-"; -wal and
    // -shm side files are skipped.
    for (const auto& entry : fs::directory_iterator(fs::path(U8(path)).parent_path())) {
      const std::string name = entry.path().string();
      if (name.rfind(U8(path) + ".damaged-", 0) == 0 && name.find("-wal") == std::string::npos &&
          name.find("-shm") == std::string::npos) {
        aside = name;
      }
    }
    ASSERT_FALSE(aside.empty()) << d.what;
    EXPECT_NE(report.find(aside), std::string::npos) << d.what;

    std::vector<WareInfo> wares;
    EXPECT_TRUE(db.QueryWareByOrder(wares)) << d.what;
    EXPECT_TRUE(wares.empty()) << d.what << ": the new store starts empty";
    EXPECT_TRUE(db.InserWareSale({Sale(u"new sale")})) << d.what;
    // Opening the fresh store and writing to it did not touch the set-aside file.
    EXPECT_EQ(Bytes(aside), damaged) << d.what << ": the damaged file must stay as it was";
  }
}

TEST_F(StoreHealth, HealthyFileOpensWithoutAReport) {
  FillStore(DbPath());
  CLocalDB db;
  ASSERT_TRUE(db.InitDB(DbPath()));
  EXPECT_TRUE(db.DamageReport().empty());
  std::vector<WareInfo> wares;
  ASSERT_TRUE(db.QueryWareByOrder(wares));
  EXPECT_EQ(wares.size(), 400u);
  // No file was set aside for a healthy store.
  for (const auto& entry : fs::directory_iterator(fs::path(U8(DbPath())).parent_path())) {
    EXPECT_EQ(entry.path().string().find(".damaged-"), std::string::npos) << entry.path();
  }
}

namespace {

// A small tmpfs of its own, so the disk can be filled and freed again.
class FullDisk : public ::testing::Test {
 protected:
  // Runs only as root and only where a 1 MiB tmpfs can be mounted; otherwise the test is skipped.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    if (::mount("tillora-full", dir_.path().c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    // A detaching unmount, so files still open under it do not block teardown.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }

  std::u16string Path(const std::string& name) const { return U16(dir_ / name); }
  // Writes a filler file until the disk refuses more.
  void Fill() {
    // Writes 4 KiB blocks, flushing each one, and stops at the first short write or failed flush.
    std::FILE* f = std::fopen((dir_ / "filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  void Free() { fs::remove(dir_ / "filler"); }

 private:
  TempDir dir_{"full"};
  bool mounted_ = false;
};

}  // namespace

TEST_F(FullDisk, RefusedSaleSaysTheDiskIsFullAndTheNextOneAfterFreeingIsStored) {
  CLocalDB db;
  ASSERT_TRUE(db.InitDB(Path("1001-7.dat")));
  // A 20000-character name, so each sale needs many pages.
  const std::u16string bigName(20000, u'货');
  Fill();
  EXPECT_FALSE(db.InserWareSale({Sale(bigName), Sale(bigName)}));
  // The refusal leaves a fixed disk-full text in LastProblem.
  EXPECT_EQ(U8(db.LastProblem()), "磁盘空间不足");
  EXPECT_FALSE(db.InserWareSale({Sale(bigName)})) << "the disk is still full";
  EXPECT_EQ(U8(db.LastProblem()), "磁盘空间不足");

  Free();
  // The same object writes again after space is freed, and the problem text is cleared.
  EXPECT_TRUE(db.InserWareSale({Sale(bigName)}));
  EXPECT_TRUE(db.LastProblem().empty());
  std::vector<WareSaleInfo> sales;
  // Empty, zero and -1 filters list every sale; exactly one is found, so the refused sales left
  // nothing behind.
  ASSERT_TRUE(db.QueryWareSaleById(sales, u"", 0, 0, u"", u"", u"", -1.0f, u"", true));
  EXPECT_EQ(sales.size(), 1u);
}

TEST_F(FullDisk, StartOnAFullDiskSaysSoAndTheNextStartWorks) {
  Fill();
  CLocalDB db;
  // InitDB on a full disk fails with the same disk-full text, and the same object opens once the
  // filler is removed.
  EXPECT_FALSE(db.InitDB(Path("1001-7.dat")));
  EXPECT_EQ(U8(db.LastProblem()), "磁盘空间不足");
  Free();
  EXPECT_TRUE(db.InitDB(Path("1001-7.dat")));
  EXPECT_TRUE(db.InserWareSale({Sale(u"sale")}));
}

// The core's claim on its work directory, and what a start that fails leaves
// behind: its cause on standard error, in the event log and in
// StartFailure, and a folder the next start may take.
#include "service/WorkDirLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "common/WorkDirFixture.h"
#include "service/CServiceManager.h"

namespace {

namespace fs = std::filesystem;

// The work directory of this test program; the core fixes it once per process.
const std::string& ServiceWorkDir() {
  static const std::string dir = WorkDirFixture::Make("service", WorkDirFixture::kEmpty);
  return dir;
}

// Removes that folder once every test of the program has run.
class ServiceWorkDirEnvironment : public ::testing::Environment {
public:
  void TearDown() override { WorkDirFixture::Remove(ServiceWorkDir()); }
};

[[maybe_unused]] ::testing::Environment* const g_workDir =
    ::testing::AddGlobalTestEnvironment(new ServiceWorkDirEnvironment);

// Everything the event log wrote into a folder's LOG directory.
std::string EventLogText(const std::string& workDir) {
  std::string text;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(workDir + "LOG", ignored)) {
    std::ifstream file(entry.path(), std::ios::binary);
    text += std::string(std::istreambuf_iterator<char>(file), {});
  }
  return text;
}

// The files of `folder` this process holds open.
std::vector<std::string> OpenFilesIn(const std::string& folder) {
  std::vector<std::string> open;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", ignored)) {
    const std::string target = fs::read_symlink(entry.path(), ignored).string();
    if (target.rfind(folder, 0) == 0) open.push_back(target);
  }
  return open;
}

class WorkDirLockTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(m_tmp.path().empty()); }
  TempDir m_tmp{"lock"};
  const std::string m_folder = m_tmp.Dir();
};

class ServiceStartTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(ServiceWorkDir().empty());
    std::error_code ignored;
    fs::remove(ServiceWorkDir() + "ClientConfig.xml", ignored);
    fs::remove_all(ServiceWorkDir() + "LOG", ignored);
  }
  void TearDown() override { CServiceManager::DestroyInstance(); }

  static void InstallConfiguration() {
    fs::copy_file(fs::path(TILLORA_TEST_BINARY_DIR) / "bin" / "ClientConfig.xml",
                  ServiceWorkDir() + "ClientConfig.xml", fs::copy_options::overwrite_existing);
  }
};

}  // namespace

TEST_F(WorkDirLockTest, ASecondHolderIsRefusedWithTheFirstOnesProcessIdUntilItLetsGo) {
  WorkDirLock first;
  std::string error;
  ASSERT_TRUE(first.Acquire(m_folder, error)) << error;
  EXPECT_TRUE(first.Acquire(m_folder, error)) << "taking a held lock again";

  WorkDirLock second;
  EXPECT_FALSE(second.Acquire(m_folder, error));
  EXPECT_NE(error.find("in use by another core (process " + std::to_string(::getpid()) + " holds " +
                       m_folder + "pexlune.lock)"),
            std::string::npos)
      << error;

  first.Release();
  EXPECT_TRUE(second.Acquire(m_folder, error)) << error;
}

TEST_F(WorkDirLockTest, FoldersThatShareNothingDoNotCollide) {
  const TempDir otherFolder("lock-other");
  const std::string other = otherFolder.Dir();
  WorkDirLock here;
  WorkDirLock there;
  std::string error;
  EXPECT_TRUE(here.Acquire(m_folder, error)) << error;
  EXPECT_TRUE(there.Acquire(other, error)) << error;
  there.Release();
}

TEST_F(WorkDirLockTest, AMissingFolderIsNamedWithTheSystemsErrorText) {
  WorkDirLock lock;
  std::string error;
  EXPECT_FALSE(lock.Acquire(m_folder + "missing/", error));
  EXPECT_EQ(error, "cannot open " + m_folder + "missing/pexlune.lock: No such file or directory");
  EXPECT_FALSE(lock.Held());
}

// Deleting the lock file while a core runs makes room for a new file of the
// same name, not for a second core: the folder itself is locked too.
TEST_F(WorkDirLockTest, ARemovedLockFileDoesNotLetASecondCoreIn) {
  WorkDirLock first;
  std::string error;
  ASSERT_TRUE(first.Acquire(m_folder, error)) << error;
  ASSERT_TRUE(fs::remove(m_folder + WorkDirLock::kFileName));

  WorkDirLock second;
  EXPECT_FALSE(second.Acquire(m_folder, error));
  EXPECT_NE(error.find("the work directory " + m_folder + " is in use by another core"), std::string::npos)
      << error;
  EXPECT_FALSE(second.Held());

  first.Release();
  EXPECT_TRUE(second.Acquire(m_folder, error)) << error;
}

static mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The lock file is the group's, so the next cashier account can take it; and
// from the claim on, the process makes nothing that others may read.
TEST_F(WorkDirLockTest, TheLockAndWhatFollowsItAreTheGroupsOnly) {
  const mode_t mask = ::umask(022);
  WorkDirLock lock;
  std::string error;
  ASSERT_TRUE(lock.Acquire(m_folder, error)) << error;
  EXPECT_EQ(ModeOf(m_folder + WorkDirLock::kFileName), 0660u);
  std::ofstream(m_folder + "made-later.log") << "x";
  EXPECT_EQ(ModeOf(m_folder + "made-later.log"), 0660u);
  ::umask(mask);
}

// Files of the counter that an earlier start left readable by everyone are
// closed to others, keeping what the owner and the group had; the folder's
// other files are not the counter's business.
TEST_F(WorkDirLockTest, TheCountersOldFilesAreClosedToOthers) {
  struct Case {
    const char* name;
    mode_t before;
    mode_t after;
  } const cases[] = {
      {"Global.dat", 0644, 0660},        {"10001-101.dat", 0644, 0660},
      {"10001-101.dat-wal", 0644, 0660}, {"ts.log", 0600, 0660},
      {"tillora.lock", 0600, 0660},      {"LOG/20261213.log", 0644, 0660},
      {"ClientConfig.xml", 0644, 0644},  {"pexlunectl", 0755, 0755},
  };
  fs::create_directory(m_folder + "LOG");
  ::chmod((m_folder + "LOG").c_str(), 0755);
  for (const Case& c : cases) {
    std::ofstream(m_folder + c.name) << "x";
    ::chmod((m_folder + c.name).c_str(), c.before);
  }
  WorkDirLock lock;
  std::string error;
  ASSERT_TRUE(lock.Acquire(m_folder, error)) << error;
  for (const Case& c : cases) EXPECT_EQ(ModeOf(m_folder + c.name), c.after) << c.name;
  EXPECT_EQ(ModeOf(m_folder + "LOG"), 02770u);
  EXPECT_EQ(ModeOf(m_folder) & 07, 0u) << "the work folder is listable by others";
}

TEST_F(ServiceStartTest, ARunningCoreHoldsItsFolderUntilItIsDestroyed) {
  InstallConfiguration();
  ASSERT_TRUE(CServiceManager::GetInstance().Init());
  EXPECT_EQ(CServiceManager::GetInstance().StartFailure(), "");
  WorkDirLock other;
  std::string error;
  EXPECT_FALSE(other.Acquire(ServiceWorkDir(), error));
  CServiceManager::GetInstance().Stop();
  EXPECT_FALSE(other.Acquire(ServiceWorkDir(), error)) << "its workers may still be finishing";
  CServiceManager::DestroyInstance();
  EXPECT_TRUE(other.Acquire(ServiceWorkDir(), error)) << error;
  other.Release();
  // The next core on the folder starts, as a restarted program's does.
  EXPECT_TRUE(CServiceManager::GetInstance().Init());
}

TEST_F(ServiceStartTest, AFailedStartReportsItsCauseEverywhereAndLetsTheFolderGo) {
  const std::string cause = "cannot read the client configuration " + ServiceWorkDir() +
                            "ClientConfig.xml: No such file or directory";
  ::testing::internal::CaptureStderr();
  const bool started = CServiceManager::GetInstance().Init();
  const std::string written = ::testing::internal::GetCapturedStderr();

  EXPECT_FALSE(started);
  EXPECT_EQ(CServiceManager::GetInstance().StartFailure(), cause);
  EXPECT_EQ(written, "pexlune: the core did not start: " + cause + "\n");
  EXPECT_NE(EventLogText(ServiceWorkDir()).find(" core start failed: " + cause + " \r\r\n"),
            std::string::npos)
      << EventLogText(ServiceWorkDir());
  WorkDirLock next;
  std::string error;
  EXPECT_TRUE(next.Acquire(ServiceWorkDir(), error)) << error;
}

TEST_F(ServiceStartTest, AStartRefusedByTheLockSaysWhoHoldsTheFolder) {
  InstallConfiguration();
  WorkDirLock holder;
  std::string error;
  ASSERT_TRUE(holder.Acquire(ServiceWorkDir(), error)) << error;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(CServiceManager::GetInstance().Init());
  const std::string written = ::testing::internal::GetCapturedStderr();
  const std::string cause = "the work directory " + ServiceWorkDir() +
                            " is in use by another core (process " + std::to_string(::getpid()) +
                            " holds " + ServiceWorkDir() + "pexlune.lock)";
  EXPECT_EQ(CServiceManager::GetInstance().StartFailure(), cause);
  EXPECT_EQ(written, "pexlune: the core did not start: " + cause + "\n");
  EXPECT_NE(EventLogText(ServiceWorkDir()).find("core start failed: " + cause), std::string::npos);
  EXPECT_TRUE(holder.Held()) << "the refused core must not take the lock from its holder";
}

TEST_F(ServiceStartTest, ADestroyedCoreLeavesNoFileOfItsFolderOpen) {
  InstallConfiguration();
  ASSERT_TRUE(CServiceManager::GetInstance().Init());
  EXPECT_FALSE(OpenFilesIn(ServiceWorkDir()).empty());
  CServiceManager::GetInstance().Stop();
  CServiceManager::DestroyInstance();
  EXPECT_EQ(OpenFilesIn(ServiceWorkDir()), std::vector<std::string>{});
}

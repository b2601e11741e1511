// One counter folder, several cashier accounts: the package's layout (a
// folder of the group, setgid, closed to others) with the driver and the core
// copied in, run by two accounts of the group one after the other, and looked
// at by an account outside it.
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/DemoServer.h"

namespace {

namespace fs = std::filesystem;

// The package's folder mode: group tillora, setgid, sticky, nothing for others.
constexpr mode_t kPackageFolderMode = 03770;

// A cashier's session: the core's test reply, the cashier's and the café's
// logins (both passwords are remembered in Global.dat), binding the bar
// (which opens the café's store), then a sale-free read of the catalogue.
constexpr char kSession[] =
    "<FUNCTION><Head><MainID>0</MainID><SubID>0</SubID><RetID></RetID></Head></FUNCTION>\n"
    "<FUNCTION><Head><MainID>2</MainID><SubID>4</SubID><RetID>login</RetID></Head><Param>"
    "<LoginUser id=\"cashier01\" pw=\"123456\" local=\"0\"/></Param></FUNCTION>\n"
    "#wait cb-1-2 30\n"
    "<FUNCTION><Head><MainID>2</MainID><SubID>6</SubID><RetID>cafe</RetID></Head><Param>"
    "<LoginNetbar id=\"10001\" pw=\"666666\"/></Param></FUNCTION>\n"
    "#wait cb-1-3 30\n"
    "<FUNCTION><Head><MainID>2</MainID><SubID>3</SubID><RetID>bind</RetID></Head><Param>"
    "<SaveNetbarLogin id=\"10001\" pw=\"666666\" netbarname=\"demo\" barname=\"bar\" barid=\"101\" "
    "cashier=\"c\" currentworksection=\"s\"/></Param></FUNCTION>\n"
    "<FUNCTION><Head><MainID>1</MainID><SubID>1</SubID><RetID>types</RetID></Head></FUNCTION>\n";

// The first id from `from` that names no account and no group here.
unsigned FreeId(unsigned from) {
  while (::getpwuid(from) != nullptr || ::getgrgid(from) != nullptr) ++from;
  return from;
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

struct Account {
  unsigned uid;
  unsigned gid;  // primary group
  std::string groups;  // supplementary groups for setpriv, "-" for none
};

// The demo server for the whole program.
DemoServer& Server() {
  static DemoServer server((fs::temp_directory_path() / "tillora-sharing-demo.out").string());
  return server;
}

class SharedWorkDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as several accounts needs root";
    if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is missing";
    if (!Server().Running()) {
      ASSERT_TRUE(Server().Start());
    }
    m_group = FreeId(61000);
    m_first = {FreeId(m_group + 1), m_group, std::to_string(m_group)};
    m_second = {FreeId(m_first.uid + 1), m_group, std::to_string(m_group)};
    m_outsider = {FreeId(m_second.uid + 1), FreeId(m_second.uid + 1), "-"};
    std::string pattern = (fs::temp_directory_path() / "tillora-shared-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern + "/";
    ASSERT_EQ(::chown(pattern.c_str(), 0, m_group), 0);
    ASSERT_EQ(::chmod(pattern.c_str(), kPackageFolderMode), 0);
    // Installed as the package installs them: root's, readable by everyone.
    for (const char* program : {TILLORA_DRIVER, TILLORA_CORE, TILLORA_HOST})
      fs::copy_file(program, m_folder + fs::path(program).filename().string());
    ASSERT_TRUE(Server().WriteClientConfig(m_folder));
    ::chmod((m_folder + "ClientConfig.xml").c_str(), 0644);
    std::ofstream(m_folder + "session.txt") << kSession;
    m_installed = {"pexlunectl", "libpexlune.so", "tillora", "ClientConfig.xml", "session.txt"};
  }

  void TearDown() override {
    std::error_code ignored;
    if (!m_folder.empty()) fs::remove_all(m_folder, ignored);
  }

  // `command` run by the shell as `account`, with the usual permissive mask
  // (the counter must not depend on the account's own); its exit status.
  int RunAs(const Account& account, const std::string& command) const {
    const std::string groups =
        account.groups == "-" ? "--clear-groups" : "--groups=" + account.groups;
    const std::string line = "umask 022; setpriv --reuid=" + std::to_string(account.uid) +
                             " --regid=" + std::to_string(account.gid) + " " + groups +
                             " sh -c '" + command + "'";
    return std::system(line.c_str());
  }

  // One session of the driver as `account`; its standard output and error.
  std::string Session(const Account& account, const std::string& tag) const {
    const std::string out = m_folder + "../" + fs::path(m_folder).parent_path().filename().string() +
                            "-" + tag + ".out";
    RunAs(account, "cd " + m_folder + " && ./pexlunectl --linger 1 < session.txt > " + out + " 2>&1");
    std::string text = ReadAll(out);
    std::error_code ignored;
    fs::remove(out, ignored);
    return text;
  }

  // The host program started headless as `account` and stopped again once it
  // has printed its page's address; what it wrote, and whether it printed one.
  std::string HostRun(const Account& account, const std::string& tag, bool& started) const {
    const std::string out = m_folder + "../" + fs::path(m_folder).parent_path().filename().string() +
                            "-" + tag;
    RunAs(account, "cd " + m_folder + " && { ./tillora --headless > " + out + ".out 2> " + out +
                       ".err & host=$!; n=0; while [ ! -s " + out + ".out ] && kill -0 $host 2>/dev/null" +
                       " && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done; kill -TERM $host; wait $host; }");
    started = ReadAll(out + ".out").find("http://127.0.0.1:") != std::string::npos;
    std::string text = ReadAll(out + ".out") + ReadAll(out + ".err");
    std::error_code ignored;
    fs::remove(out + ".out", ignored);
    fs::remove(out + ".err", ignored);
    return text;
  }

  // Every file and folder the counter made, relative to the folder.
  std::vector<fs::path> Made() const {
    std::vector<fs::path> made;
    for (const auto& entry : fs::recursive_directory_iterator(m_folder)) {
      const fs::path relative = fs::relative(entry.path(), m_folder);
      bool installed = false;
      for (const std::string& name : m_installed) installed = installed || relative == name;
      if (!installed) made.push_back(relative);
    }
    return made;
  }

  unsigned m_group = 0;
  Account m_first{}, m_second{}, m_outsider{};
  std::string m_folder;
  std::vector<std::string> m_installed;
};

// A session that started the core, logged both in and opened the store.
void ExpectAFullSession(const std::string& output, const std::string& who) {
  EXPECT_EQ(output.find("did not start"), std::string::npos) << who << ":\n" << output;
  EXPECT_EQ(output.find("Permission denied"), std::string::npos) << who << ":\n" << output;
  EXPECT_NE(output.find("\"code\":\"cb-1-2\""), std::string::npos) << who << ":\n" << output;
  EXPECT_NE(output.find("\"code\":\"cb-1-3\""), std::string::npos) << who << ":\n" << output;
}

}  // namespace

TEST_F(SharedWorkDirTest, ASecondCashierOfTheGroupStartsWhereTheFirstLeftOff) {
  ExpectAFullSession(Session(m_first, "first"), "first account");
  const std::string firstSettings = ReadAll(m_folder + "Global.dat");
  const std::string firstBackup = ReadAll(m_folder + "Global.dat.bak");
  ASSERT_NE(firstSettings, firstBackup) << "the first session saved nothing";
  ExpectAFullSession(Session(m_second, "second"), "second account");
  // The second account's first save kept the first account's settings as the
  // backup: it wrote into files the other account owns, in a sticky folder.
  EXPECT_EQ(ReadAll(m_folder + "Global.dat.bak"), firstSettings);
  for (const fs::path& relative : Made())
    EXPECT_NE(relative.extension(), ".tmp") << relative << " was left behind";
}

// The host's own single-instance lock is taken by one account, then by the
// next, and stays the group's.
TEST_F(SharedWorkDirTest, TheHostsOfTwoCashiersStartOneAfterTheOther) {
  bool started = false;
  std::string output = HostRun(m_first, "host-first", started);
  ASSERT_TRUE(started) << output;
  output = HostRun(m_second, "host-second", started);
  EXPECT_TRUE(started) << output;
  EXPECT_EQ(output.find("Permission denied"), std::string::npos) << output;
  struct stat lock {};
  ASSERT_EQ(::stat((m_folder + "tillora.lock").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_mode & 0777, 0660u);
  EXPECT_EQ(lock.st_gid, m_group);
}

TEST_F(SharedWorkDirTest, EverythingTheCounterMakesIsTheGroupsAndNobodyElses) {
  bool started = false;
  const std::string host = HostRun(m_first, "host", started);
  ASSERT_TRUE(started) << host;
  ExpectAFullSession(Session(m_first, "first"), "first account");
  ExpectAFullSession(Session(m_second, "second"), "second account");
  const std::vector<fs::path> made = Made();
  // The settings, the store, the event log's folder, the trace, both locks.
  for (const char* expected :
       {"Global.dat", "10001-101.dat", "LOG", "ts.log", "pexlune.lock", "tillora.lock"})
    EXPECT_NE(std::find(made.begin(), made.end(), fs::path(expected)), made.end()) << expected;
  for (const fs::path& relative : made) {
    struct stat info {};
    ASSERT_EQ(::lstat((m_folder / relative).c_str(), &info), 0) << relative;
    EXPECT_EQ(info.st_gid, m_group) << relative;
    EXPECT_EQ(info.st_mode & 07, 0u) << relative << " is open to others: " << std::oct << info.st_mode;
    const mode_t group = S_ISDIR(info.st_mode) ? 02070 : 060;
    EXPECT_EQ(info.st_mode & group, group) << relative << " is not the group's: " << std::oct << info.st_mode;
  }
}

TEST_F(SharedWorkDirTest, AnAccountOutsideTheGroupReadsNoPassword) {
  ExpectAFullSession(Session(m_first, "first"), "first account");
  // Both passwords are in the file, lightly scrambled.
  ASSERT_EQ(RunAs(m_first, "test -s " + m_folder + "Global.dat -a -r " + m_folder + "Global.dat"), 0);
  EXPECT_NE(RunAs(m_outsider, "cat " + m_folder + "Global.dat > /dev/null 2>&1"), 0);
  EXPECT_NE(RunAs(m_outsider, "ls " + m_folder + " > /dev/null 2>&1"), 0);
  // Were the folder opened to others by hand, the files still say no.
  ::chmod(m_folder.c_str(), kPackageFolderMode | 05);
  for (const fs::path& relative : Made()) {
    if (fs::is_directory(m_folder / relative)) continue;
    EXPECT_NE(RunAs(m_outsider, "cat " + (m_folder / relative).string() + " > /dev/null 2>&1"), 0)
        << relative;
  }
}

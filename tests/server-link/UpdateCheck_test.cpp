// The update check of the start-up against a stand-in updater library: the
// calls in their order, the updater program's command line, and a start-up
// that goes on when the library or the program is missing.
#include "server/UpdateCheck.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "server-link/LinkFixture.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Reads the whole file as bytes; a file that does not exist gives an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder holding the stand-in library, as the host's folder would.
class UpdaterFolder {
public:
  const std::string& Dir() const { return m_dir; }

  // Copies the library into the folder under the name the check looks for, and writes the mode for
  // this run to fake-update.mode beside it.
  void InstallLibrary(const std::string& mode) {
    fs::copy_file(FAKE_UPDATER_LIBRARY, m_dir + kUpdaterLibrary,
                  fs::copy_options::overwrite_existing);
    std::ofstream(m_dir + "fake-update.mode") << mode << "\n";
  }
  // An updater program that writes down its arguments.
  void InstallProgram() {
    const std::string path = m_dir + kUpdaterProgram;
    // The script writes one argument per line to a temporary file and then renames it, so
    // grenwick-args appears only once it is complete and ProgramRan never sees half of it.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
                           "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/grenwick-args\"\n";
    ::chmod(path.c_str(), 0755);
  }
  // Each line of fake-update.log is one call the library recorded, in order.
  Lines Calls() const {
    Lines lines;
    std::istringstream in(ReadText(m_dir + "fake-update.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string ProgramArguments() const { return ReadText(m_dir + "grenwick-args"); }
  bool ProgramRan() const { return fs::exists(m_dir + "grenwick-args"); }

private:
  // m_folder is declared before m_dir, so it is built first and m_dir can copy its path.
  TempDir m_folder{"update"};
  const std::string m_dir = m_folder.Dir();
};

const std::string kUrl = "http://127.0.0.1:1/update";

// The log line expected for CheckUpdate: the version file in the folder, the address, and a
// trailing 0.
std::string CheckLine(const UpdaterFolder& folder) {
  return "CheckUpdate " + folder.Dir() + "version.txt " + kUrl + " 0";
}

TEST(UpdateCheck, WithoutTheLibraryTheCheckFails) {
  UpdaterFolder folder;
  EXPECT_EQ(RunUpdateCheck(folder.Dir(), U16(kUrl)), -1);
}

TEST(UpdateCheck, NoUpdateDue) {
  UpdaterFolder folder;
  folder.InstallLibrary("no-update");
  EXPECT_EQ(RunUpdateCheck(folder.Dir(), U16(kUrl)), 0);
  // With no update due, the full sequence runs from globalinit to globalrelease and the result is
  // 0.
  EXPECT_EQ(folder.Calls(), (Lines{"globalinit", "getupdate", "Prepare", CheckLine(folder),
                                   "Finish", "globalrelease"}));
}

TEST(UpdateCheck, AFailedPrepareEndsTheCheck) {
  UpdaterFolder folder;
  folder.InstallLibrary("prepare-fails");
  EXPECT_EQ(RunUpdateCheck(folder.Dir(), U16(kUrl)), -1);
  // A failed Prepare skips CheckUpdate and Finish, but globalrelease still runs.
  EXPECT_EQ(folder.Calls(), (Lines{"globalinit", "getupdate", "Prepare", "globalrelease"}));
}

TEST(UpdateCheck, AFailedCheckAsksForTheErrorAndFinishes) {
  UpdaterFolder folder;
  folder.InstallLibrary("check-fails");
  EXPECT_EQ(RunUpdateCheck(folder.Dir(), U16(kUrl)), -1);
  // After a failed check, the error text and code are asked for before Finish.
  EXPECT_EQ(folder.Calls(), (Lines{"globalinit", "getupdate", "Prepare", CheckLine(folder),
                                   "GetErrorText", "GetErrorCode", "Finish", "globalrelease"}));
}

TEST(UpdateCheck, ADueUpdateStartsTheUpdaterWithItsCommandLine) {
  UpdaterFolder folder;
  folder.InstallLibrary("update-due");
  folder.InstallProgram();
  // A due update returns 1; the program runs on its own, so the test waits for its arguments file.
  EXPECT_EQ(RunUpdateCheck(folder.Dir(), U16(kUrl)), 1);
  EXPECT_EQ(folder.Calls(), (Lines{"globalinit", "getupdate", "Prepare", CheckLine(folder),
                                   "Finish", "globalrelease"}));
  ASSERT_TRUE(WaitFor([&] { return folder.ProgramRan(); }));
  // printf puts each argument on its own line, so a single line means the whole command line
  // reaches the program as one argument, with its fields joined by bars and a trailing bar.
  EXPECT_EQ(folder.ProgramArguments(),
            "Wanshore|" + folder.Dir() + "version.txt|" + kUrl + "|" + folder.Dir() + "|\n");
}

TEST(UpdateCheck, ADueUpdateWithoutTheProgramFailsAndStillFinishes) {
  UpdaterFolder folder;
  folder.InstallLibrary("update-due");
  // Without the program the result is -1, yet the call sequence is the same, Finish and
  // globalrelease included.
  EXPECT_EQ(RunUpdateCheck(folder.Dir(), U16(kUrl)), -1);
  EXPECT_EQ(folder.Calls(), (Lines{"globalinit", "getupdate", "Prepare", CheckLine(folder),
                                   "Finish", "globalrelease"}));
}

TEST(UpdateCheck, TheCommandLineIsInCodePage936AndKeepsAnEmptyAddress) {
  // An empty address still keeps its field, giving two bars in a row; the non-ASCII part of the
  // second address is expected as code page 936 bytes.
  EXPECT_EQ(UpdaterCommandLine("/opt/tillora/", u""),
            "Wanshore|/opt/tillora/version.txt||/opt/tillora/|");
  EXPECT_EQ(UpdaterCommandLine("/opt/tillora/", u"http://h/更新"),
            "Wanshore|/opt/tillora/version.txt|http://h/\xB8\xFC\xD0\xC2|/opt/tillora/|");
}

// The service's own start-up: an update is due but the program is missing.
class StartUpWithUpdater : public ServerLinkTest {
protected:
  // After the base teardown, the library and its mode and log files are removed from the work
  // directory, so later service starts there find no updater library.
  void TearDown() override {
    ServerLinkTest::TearDown();
    for (const char* name : {kUpdaterLibrary, "fake-update.mode", "fake-update.log"}) {
      std::error_code ignored;
      fs::remove(LinkWorkDir() + name, ignored);
    }
  }
};

TEST_F(StartUpWithUpdater, StartUpGoesOnWhenTheUpdaterProgramIsMissing) {
  // The service is destroyed first, so Init runs the start-up again with the library now in the
  // work directory.
  CServiceManager::DestroyInstance();
  fs::copy_file(FAKE_UPDATER_LIBRARY, LinkWorkDir() + kUpdaterLibrary,
                fs::copy_options::overwrite_existing);
  std::ofstream(LinkWorkDir() + "fake-update.mode") << "update-due\n";
  // Init succeeds although an update is due and the program is absent; the log shows that the
  // check ran against the local server and that the library was released.
  ASSERT_TRUE(Service().Init());
  const std::string calls = ReadText(LinkWorkDir() + "fake-update.log");
  EXPECT_NE(calls.find("CheckUpdate " + LinkWorkDir() + "version.txt http://127.0.0.1:"),
            std::string::npos)
      << calls;
  EXPECT_NE(calls.find("globalrelease"), std::string::npos);
  // And the service works.
  Service().SetPageCallback(page.get());
  EXPECT_EQ(Attr(LoginUser(kCashier, kCashierPassword, false), "LoginUser", "ret"), "1");
}

}  // namespace

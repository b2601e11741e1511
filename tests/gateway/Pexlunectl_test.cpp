// The driver as a support engineer runs it: a real process, requests on its
// standard input, JSON lines on its standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ChildOnPipes.h"
#include "common/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exitCode = -1;
  std::vector<std::string> lines;
  std::string errors;  // standard error
};

fs::path BinaryDir() { return fs::path(TILLORA_TEST_BINARY_DIR); }

// A work directory as an installation has it: configuration and templates.
void PrepareWorkDir(const fs::path& work) {
  fs::create_directories(work);
  fs::path bin = BinaryDir() / "bin";
  fs::copy_file(bin / "ClientConfig.xml", work / "ClientConfig.xml",
                fs::copy_options::overwrite_existing);
  fs::copy(bin / "templates", work / "templates",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

class PexlunectlTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(m_dir.empty()); }

  RunResult Run(const std::string& input, const std::string& extraArgs = "") {
    PrepareWorkDir(m_dir / "work");
    return RunOn(m_dir / "work", input, extraArgs);
  }

  // As Run, on a work directory the test prepared itself.
  RunResult RunOn(const fs::path& work, const std::string& input,
                  const std::string& extraArgs = "") {
    fs::path in = m_dir / "input.txt";
    fs::path out = m_dir / "output.txt";
    fs::path err = m_dir / "errors.txt";
    std::ofstream(in, std::ios::binary) << input;
    std::string command = (BinaryDir() / "bin" / "pexlunectl").string() + " --workdir " +
                          work.string() + " " + extraArgs + " < " + in.string() + " > " +
                          out.string() + " 2> " + err.string();
    RunResult result;
    int status = std::system(command.c_str());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream output(out, std::ios::binary);
    for (std::string line; std::getline(output, line);) result.lines.push_back(line);
    std::ifstream errors(err, std::ios::binary);
    result.errors.assign(std::istreambuf_iterator<char>(errors), {});
    return result;
  }

  TempDir m_tmp{"pexlunectl"};
  const fs::path m_dir = m_tmp.path();
};

const char* kTestRequest =
    "<FUNCTION><Head><MainID>0</MainID><SubID>0</SubID><RetID></RetID></Head></FUNCTION>";

// Everything the event log wrote into a work directory.
std::string EventLogText(const fs::path& work) {
  std::string text;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(work / "LOG", ignored)) {
    std::ifstream file(entry.path(), std::ios::binary);
    text += std::string(std::istreambuf_iterator<char>(file), {});
  }
  return text;
}

// A driver that keeps running until its standard input is closed, as a
// support engineer's session does while a window runs on the same folder.
// pexlunectl on a work directory, one request line in, one reply line out.
class RunningDriver {
public:
  explicit RunningDriver(const fs::path& work)
      : m_child({(BinaryDir() / "bin" / "pexlunectl").string(), "--workdir", work.string()},
                ChildOnPipes::AtEnd::kKillIt) {}

  pid_t Pid() const { return m_child.Pid(); }
  // The reply line to one request; empty when the driver ended.
  std::string Call(const std::string& request) {
    return m_child.WriteLine(request) ? m_child.ReadLine() : std::string();
  }
  // Closes its input and returns its exit status.
  int Finish() { return m_child.Finish(); }

private:
  ChildOnPipes m_child;
};

}  // namespace

TEST_F(PexlunectlTest, PrintsTheTestReplyAsOneJsonLine) {
  RunResult result = Run(std::string(kTestRequest) + "\n");
  ASSERT_EQ(result.exitCode, 0);
  ASSERT_EQ(result.lines.size(), 1u);
  const std::string& line = result.lines[0];
  EXPECT_EQ(line.rfind("{\"type\":\"reply\",\"text\":\"<FUNCTION>\\r\\n<Head>\\r\\n", 0), 0u) << line;
  EXPECT_NE(line.find("<TestNumber>777</TestNumber>"), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - 2), "\"}");
}

TEST_F(PexlunectlTest, AnswersEveryLineInOrderAndBadLinesWithAnEmptyReply) {
  std::string input = std::string("garbage\n") + kTestRequest + "\n\n" +
                      "<FUNCTION><Head><MainID>6</MainID></Head>\r\n" + "\xff\xfe\x80 bytes\n" +
                      kTestRequest;  // the last line has no line end
  RunResult result = Run(input);
  ASSERT_EQ(result.exitCode, 0);
  ASSERT_EQ(result.lines.size(), 6u);
  const std::string empty = "{\"type\":\"reply\",\"text\":\"\"}";
  EXPECT_EQ(result.lines[0], empty);
  EXPECT_NE(result.lines[1].find("777"), std::string::npos);
  EXPECT_EQ(result.lines[2], empty);
  EXPECT_EQ(result.lines[3], empty);
  EXPECT_EQ(result.lines[4], empty);
  EXPECT_NE(result.lines[5].find("777"), std::string::npos);
}

TEST_F(PexlunectlTest, FailsClearlyWhenTheWorkDirectoryHasNoConfiguration) {
  std::string command = (BinaryDir() / "bin" / "pexlunectl").string() + " --workdir " +
                        (m_dir / "empty").string() + " </dev/null >/dev/null 2>&1";
  fs::create_directories(m_dir / "empty");
  int status = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
}

TEST_F(PexlunectlTest, RejectsUnknownOptions) {
  EXPECT_EQ(Run("", "--bogus").exitCode, 2);
  EXPECT_EQ(Run("", "--linger -1").exitCode, 2);
}

TEST_F(PexlunectlTest, EscapesQuotesAndNonAsciiInReplies) {
  RunResult result = Run(
      "<FUNCTION><Head><MainID>0</MainID><SubID>0</SubID><RetID>\"收银\"\\</RetID></Head></FUNCTION>\n");
  ASSERT_EQ(result.lines.size(), 1u);
  EXPECT_NE(result.lines[0].find("<RetID>\\\"收银\\\"\\\\</RetID>"), std::string::npos)
      << result.lines[0];
}

TEST_F(PexlunectlTest, CommentAndWaitLinesAnswerNothing) {
  // A wait for a callback that never comes gives up after its time.
  RunResult result = Run(std::string("# a comment\n#wait cb-none 0.2\n") + kTestRequest + "\n");
  ASSERT_EQ(result.exitCode, 0);
  ASSERT_EQ(result.lines.size(), 1u);
  EXPECT_NE(result.lines[0].find("777"), std::string::npos);
}

TEST_F(PexlunectlTest, ASecondDriverOnTheSameWorkDirectoryIsRefusedAndAnswersNothing) {
  const fs::path work = m_dir / "work";
  PrepareWorkDir(work);
  RunningDriver first(work);
  ASSERT_NE(first.Call(kTestRequest).find("777"), std::string::npos)
      << "the first driver did not start";

  RunResult second = RunOn(work, std::string(kTestRequest) + "\n");
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_TRUE(second.lines.empty()) << "the refused core answered: " << second.lines.front();
  const std::string cause = "the work directory " + work.string() +
                            "/ is in use by another core (process " +
                            std::to_string(first.Pid()) + " holds " + work.string() +
                            "/pexlune.lock)";
  EXPECT_NE(second.errors.find("pexlunectl: the core did not start: " + cause + "\n"),
            std::string::npos)
      << second.errors;
  EXPECT_NE(EventLogText(work).find("core start failed: " + cause), std::string::npos);
  // The first one runs on undisturbed.
  EXPECT_NE(first.Call(kTestRequest).find("777"), std::string::npos);

  EXPECT_EQ(first.Finish(), 0);
  RunResult after = RunOn(work, std::string(kTestRequest) + "\n");
  EXPECT_EQ(after.exitCode, 0) << after.errors;
  ASSERT_EQ(after.lines.size(), 1u);
  EXPECT_NE(after.lines[0].find("777"), std::string::npos);
}

// Each failed start names the component, the file and the system's error text,
// on standard error (the core's line and the driver's) and, where the work
// directory can hold one, in the event log.
struct StartFailureCase {
  const char* name;
  void (*prepare)(const fs::path& work);
  const char* cause;  // "@" stands for the work directory
  bool inEventLog;
};

const StartFailureCase kStartFailures[] = {
    {"MissingWorkDirectory", [](const fs::path&) {},
     "cannot open @/pexlune.lock: No such file or directory", false},
    {"WorkDirectoryIsAFile", [](const fs::path& work) { std::ofstream(work) << "x"; },
     "cannot open @/pexlune.lock: Not a directory", false},
    {"NoClientConfiguration", [](const fs::path& work) { fs::create_directories(work); },
     "cannot read the client configuration @/ClientConfig.xml: No such file or directory", true},
    {"BrokenClientConfiguration",
     [](const fs::path& work) {
       fs::create_directories(work);
       std::ofstream(work / "ClientConfig.xml") << "<ClientConfig><broken";
     },
     "the client configuration @/ClientConfig.xml is not valid or lacks an address", true},
};

TEST_F(PexlunectlTest, AFailedStartNamesItsCause) {
  for (const StartFailureCase& c : kStartFailures) {
    SCOPED_TRACE(c.name);
    const fs::path work = m_dir / c.name;
    c.prepare(work);
    std::string cause = c.cause;
    cause.replace(cause.find('@'), 1, work.string());
    RunResult result = RunOn(work, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "pexlune: the core did not start: " + cause + "\n" +
                                 "pexlunectl: the core did not start: " + cause + "\n");
    if (c.inEventLog) {
      EXPECT_NE(EventLogText(work).find("core start failed: " + cause), std::string::npos);
    }
  }
}

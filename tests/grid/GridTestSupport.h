// GridTestSupport: what the grid tests share — a temporary folder that cleans
// itself up, running a command and reading its output, the PDF text through
// pdftotext, and waitFor instead of fixed sleeps. Test code, one thread.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "common/TempDir.h"
#include "common/WaitFor.h"

namespace GridTest {

namespace fs = std::filesystem;

inline fs::path SourceDir() {
  return fs::path(TILLORA_TEST_SOURCE_DIR);
}

inline fs::path TemplateDir() { return SourceDir() / "templates"; }

inline std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A fresh folder per test, named for the grid tests.
class TempDir : public ::TempDir {
public:
  TempDir() : ::TempDir("grid") {}
};

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output only
};

inline CommandResult Run(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.output.append(buffer, n);
  }
  int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string PdfText(const std::string& path) {
  return Run("pdftotext -enc UTF-8 " + Quote(path) + " - 2>/dev/null").output;
}

inline std::string PdfInfo(const std::string& path) {
  return Run("pdfinfo " + Quote(path) + " 2>/dev/null").output;
}

// Polls the predicate until it holds or the timeout passes; the result is the
// predicate's last answer. For things that happen in other processes.
inline bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  return ::WaitFor(predicate, timeout, std::chrono::milliseconds(50));
}

}  // namespace GridTest

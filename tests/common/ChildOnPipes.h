// A program run as a child whose standard input and output are pipes of the
// test's: a line written, a line read. For the tests that talk to another
// process the way a person or a script would (the driver, the sqlite3 shell).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

class ChildOnPipes {
public:
  // What the destructor does to a child still running: end its input and
  // wait for it to finish, or kill it.
  enum class AtEnd { kWaitForIt, kKillIt };

  // arguments[0] is the program, looked up in PATH when it has no "/".
  ChildOnPipes(const std::vector<std::string>& arguments, AtEnd atEnd) : m_atEnd(atEnd) {
    int in[2];
    int out[2];
    if (arguments.empty() || ::pipe(in) != 0) return;
    if (::pipe(out) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(in[1]);
      ::close(out[0]);
      std::vector<char*> argv;
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_in = ::fdopen(in[1], "w");
    m_out = ::fdopen(out[0], "r");
  }

  ~ChildOnPipes() {
    if (m_pid > 0 && !m_ended && m_atEnd == AtEnd::kKillIt) ::kill(m_pid, SIGKILL);
    CloseInput();
    if (m_pid > 0 && !m_ended) ::waitpid(m_pid, nullptr, 0);
    if (m_out) std::fclose(m_out);
  }
  ChildOnPipes(const ChildOnPipes&) = delete;
  ChildOnPipes& operator=(const ChildOnPipes&) = delete;

  bool Started() const { return m_in && m_out; }
  pid_t Pid() const { return m_pid; }

  // Writes `text` and a line end, at once.
  bool WriteLine(const std::string& text) {
    if (!m_in) return false;
    std::fprintf(m_in, "%s\n", text.c_str());
    return std::fflush(m_in) == 0;
  }

  // The next line with its line end; empty when the output ended.
  std::string ReadLine() {
    if (!m_out) return {};
    std::string line;
    char chunk[8192];
    while (std::fgets(chunk, sizeof chunk, m_out)) {
      line += chunk;
      if (line.back() == '\n') break;
    }
    return line;
  }

  // Ends the child's input and waits for it; its exit status, -1 when it did
  // not exit by itself.
  int Finish() {
    CloseInput();
    int status = 0;
    if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid) return -1;
    m_ended = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

private:
  void CloseInput() {
    if (m_in) std::fclose(m_in);
    m_in = nullptr;
  }

  AtEnd m_atEnd;
  pid_t m_pid = -1;
  bool m_ended = false;
  std::FILE* m_in = nullptr;
  std::FILE* m_out = nullptr;
};

/*
 * Hands the listening socket and the gateway token to a fresh copy of the running program. Spawn
 * writes the token into a close-on-exec pipe and copies the pipe's read end and the socket above
 * descriptor 10. posix_spawn then duplicates them onto descriptors 3 and 4, which are named in
 * TILLORA_HANDOVER. Take, in the new process, parses and removes that variable, reads the token
 * and keeps the socket only when the token has the expected form.
 */
#include "RestartHandover.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace RestartHandover {

namespace {

constexpr const char* kVariable = "TILLORA_HANDOVER";
constexpr int kTokenFd = 3;
constexpr int kSocketFd = 4;

std::string OwnExecutable() {
  char path[4096];
  // readlink does not terminate the text, so its returned length builds the string; a failure
  // gives an empty path.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Copies above the descriptors the child will use, so the dup2 actions cannot
// overwrite one another.
int HighCopy(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 10); }

bool TokenLooksRight(const std::string& token) {
  if (token.size() != 32) return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, kVariable, std::strlen(kVariable)) != 0) out.emplace_back(*entry);
  out.push_back(std::string(kVariable) + "=" + std::to_string(kTokenFd) + "," + std::to_string(kSocketFd));
  return out;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

bool Spawn(const std::vector<std::string>& arguments, int listeningFd, const std::string& token,
           std::string& error) {
  const std::string program = OwnExecutable();
  int pipeFds[2];
  if (program.empty() || pipe2(pipeFds, O_CLOEXEC) != 0) return error = "cannot prepare the restart", false;
  // The token is written and the write end closed before the spawn, so the child reads the token
  // and then end of file.
  const bool written = write(pipeFds[1], token.data(), token.size()) == static_cast<ssize_t>(token.size());
  close(pipeFds[1]);
  const int tokenCopy = HighCopy(pipeFds[0]);
  const int socketCopy = HighCopy(listeningFd);
  close(pipeFds[0]);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp = ChildEnvironment();
  std::vector<char*> argPointers = Pointers(argv);
  std::vector<char*> envPointers = Pointers(envp);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, tokenCopy, kTokenFd);
  posix_spawn_file_actions_adddup2(&actions, socketCopy, kSocketFd);
  pid_t child = 0;
  const int status = written && tokenCopy >= 0 && socketCopy >= 0
                         ? posix_spawn(&child, program.c_str(), &actions, nullptr, argPointers.data(),
                                       envPointers.data())
                         : EBADF;
  posix_spawn_file_actions_destroy(&actions);
  // The high copies are close-on-exec, so the child keeps only the dup2 results on 3 and 4; the
  // parent closes its own copies.
  if (tokenCopy >= 0) close(tokenCopy);
  if (socketCopy >= 0) close(socketCopy);
  if (status != 0) error = std::string("cannot start the next host: ") + std::strerror(status);
  return status == 0;
}

Received Take() {
  Received received;
  const char* value = std::getenv(kVariable);
  if (!value) return received;
  int tokenFd = -1;
  int socketFd = -1;
  const bool parsed = std::sscanf(value, "%d,%d", &tokenFd, &socketFd) == 2;
  // Removed whether or not parsing worked, so programs started later do not inherit it.
  unsetenv(kVariable);
  if (!parsed || tokenFd < 0 || socketFd < 0) return received;
  char buffer[64];
  const ssize_t n = read(tokenFd, buffer, sizeof buffer);
  close(tokenFd);
  // The dup2 in the parent cleared close-on-exec on the socket; setting it again keeps the socket
  // out of later children.
  fcntl(socketFd, F_SETFD, FD_CLOEXEC);
  // A failed read gives an empty token, which the format check below rejects.
  received.token.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  if (!TokenLooksRight(received.token)) {
    close(socketFd);
    return received;
  }
  received.present = true;
  received.socketFd = socketFd;
  return received;
}

}  // namespace RestartHandover

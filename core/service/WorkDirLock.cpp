#include "service/WorkDirLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool WorkDirLock::Acquire(const std::string& folder, std::string& error) {
  if (Held()) return true;
  const std::string path = folder + kFileName;
  // Close-on-exec: a restarted host or an updater started from this process
  // must not inherit the lock and keep the next core out.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // flock, not fcntl: its lock belongs to this open file, so a second core in
  // the same process (the tests start one after another) is refused as well.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    if (cause == EWOULDBLOCK) {
      error = "the work directory " + folder + " is in use by another core (" + HolderOf(fd) +
              " holds " + path + ")";
    } else {
      error = "cannot lock " + path + ": " + std::strerror(cause);
    }
    ::close(fd);
    return false;
  }
  m_fd = fd;
  WriteOwnProcessId();
  return true;
}

void WorkDirLock::Release() {
  if (!Held()) return;
  // Closing the file drops the lock; the file itself stays for the next core.
  ::close(m_fd);
  m_fd = -1;
}

// Only for the refusal message of a later core; the lock does not depend on it.
void WorkDirLock::WriteOwnProcessId() {
  const std::string text = std::to_string(::getpid()) + "\n";
  if (::ftruncate(m_fd, 0) != 0) return;
  if (::pwrite(m_fd, text.data(), text.size(), 0) < 0) return;
}

std::string WorkDirLock::HolderOf(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  int pid = 0;
  // Process ids have at most seven digits here; nine keep the sum in range.
  for (ssize_t i = 0; i < n && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i)
    pid = pid * 10 + (text[i] - '0');
  return pid > 0 ? "process " + std::to_string(pid) : "a process";
}

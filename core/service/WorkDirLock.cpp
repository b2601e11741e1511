#include "service/WorkDirLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "support/GroupFiles.h"

namespace {

// What the counter itself keeps in its folder: settings (with their backup
// and a damaged copy) and stores (with SQLite's companions), logs, locks, the
// trace file, the event log folder.
bool IsCounterFile(std::string_view name) {
  for (std::string_view end : {".dat", ".dat.bak", ".dat.broken", ".dat-wal", ".dat-shm", ".dat-journal",
                               ".log", ".lock"}) {
    if (name.size() > end.size() && name.ends_with(end)) return true;
  }
  return name == "LOG";
}

// Files an earlier start made readable by everyone are brought into the
// group's keeping; ones owned by another account stay as they are.
void ShareWhatExists(const std::string& folder) {
  namespace fs = std::filesystem;
  GroupFiles::ShareOwned(folder);
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
    if (!IsCounterFile(entry.path().filename().string())) continue;
    GroupFiles::ShareOwned(entry.path().string());
    if (!entry.is_directory(ignored)) continue;
    for (const fs::directory_entry& inner : fs::directory_iterator(entry.path(), ignored))
      GroupFiles::ShareOwned(inner.path().string());
  }
}

// O_RDONLY | O_DIRECTORY suffices: flock needs no write access.
int LockFolder(const std::string& folder, std::string& cause) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    cause = std::strerror(errno);
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    cause = errno == EWOULDBLOCK ? std::string() : std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool WorkDirLock::Acquire(const std::string& folder, std::string& error) {
  if (Held()) return true;
  // Before the first file of the run is made: every cashier account of the
  // group shares the folder.
  GroupFiles::KeepWithinGroup();
  ShareWhatExists(folder);
  const std::string path = folder + kFileName;
  // Close-on-exec: a restarted host or an updater started from this process
  // must not inherit the lock and keep the next core out.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, GroupFiles::kFileMode);
  // Another account's lock file from before the folder was shared: reading
  // is enough to lock it, only the holder's id is not written.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
  if (!LockTheFolder(folder, fd, error)) return false;
  m_fd = fd;
  WriteOwnProcessId();
  return true;
}

// The file alone can be deleted from under a running core, and the next one
// would lock a new file of the same name; the folder cannot be.
bool WorkDirLock::LockTheFolder(const std::string& folder, int fileFd, std::string& error) {
  std::string cause;
  m_folderFd = LockFolder(folder, cause);
  if (m_folderFd >= 0) return true;
  if (cause.empty()) {
    error = "the work directory " + folder + " is in use by another core (" + HolderOf(fileFd) +
            " holds it; its " + kFileName + " was removed)";
  } else {
    error = "cannot lock the work directory " + folder + ": " + cause;
  }
  ::close(fileFd);
  return false;
}

void WorkDirLock::Release() {
  if (!Held()) return;
  // Closing the file drops the lock; the file itself stays for the next core.
  ::close(m_fd);
  m_fd = -1;
  if (m_folderFd >= 0) ::close(m_folderFd);
  m_folderFd = -1;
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

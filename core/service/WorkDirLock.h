// WorkDirLock: the core's claim on its work directory. Two cores on one
// folder (a window and a support engineer's pexlunectl, or two windows
// started by hand) would hand out the same checkout numbers and collide in
// one store, so the second one is refused while the first holds the lock.
// The host program keeps its own "tillora.lock" for its single-instance
// check; this lock is the core's, so a driver without a window is held off
// too. Owned by the service manager; used on the host thread only.
#pragma once

#include <string>

class WorkDirLock {
public:
  static constexpr const char* kFileName = "pexlune.lock";

  WorkDirLock() = default;
  ~WorkDirLock() { Release(); }
  WorkDirLock(const WorkDirLock&) = delete;
  WorkDirLock& operator=(const WorkDirLock&) = delete;

  // Takes the lock on kFileName in `folder` (ending in "/") and on the folder
  // itself, and writes this process's id into the file. First narrows the
  // process's file mask and gives the counter's files it owns in the folder
  // to the group (GroupFiles), as every file the core makes later. False with the cause in `error` (the file,
  // the holder's process id or the system's error text) when another core
  // holds it or the file cannot be made. Taking a lock already held by this
  // object succeeds at once.
  bool Acquire(const std::string& folder, std::string& error);
  // Lets the next core in; does nothing when not held.
  void Release();
  bool Held() const { return m_fd >= 0; }

private:
  bool LockTheFolder(const std::string& folder, int fileFd, std::string& error);
  void WriteOwnProcessId();
  static std::string HolderOf(int fd);

  int m_fd = -1;        // the open, locked file; -1 while not held
  int m_folderFd = -1;  // the work directory itself, locked alongside
};

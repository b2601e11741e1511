#include "support/GroupFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace GroupFiles {

void KeepWithinGroup() { ::umask(007); }

bool CreateFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kFileMode);
  if (fd < 0) return errno == EEXIST;
  // The mask may still be a stricter one (a caller that never asked to share).
  ::fchmod(fd, kFileMode);
  ::close(fd);
  return true;
}

bool CreateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), kFolderMode & 0777) != 0) return errno == EEXIST;
  // mkdir ignores the setgid bit it is given.
  ::chmod(path.c_str(), kFolderMode);
  return true;
}

void ShareOwned(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return;
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return;
  const mode_t shared = S_ISDIR(info.st_mode) ? kFolderMode : kFileMode;
  const mode_t wanted = ((info.st_mode & 07770) | shared) & ~mode_t{07};
  if ((info.st_mode & 07777) != wanted) ::chmod(path.c_str(), wanted);
}

}  // namespace GroupFiles

#include "config/GlobalDatFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "support/GroupFiles.h"
#include "support/Trace.h"

namespace GlobalDatFile {
namespace {

unsigned char ScrambleByte(unsigned char b) {
  return static_cast<unsigned char>((b ^ kScrambleKey) + kScrambleKey);
}

unsigned char UnscrambleByte(unsigned char c) {
  return static_cast<unsigned char>(static_cast<unsigned char>(c - kScrambleKey) ^ kScrambleKey);
}

// Closes the descriptor when the scope ends unless it was closed explicitly,
// where the result of close matters.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  bool Close() {
    int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }

private:
  int m_fd;
};

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The rename is durable only once the folder's entry is on disk too. A folder
// that cannot be synced does not undo a rename that already happened.
void SyncFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid() || ::fsync(dir.get()) != 0) {
    Trace::Write("GlobalDatFile: folder sync failed for [%s]", path);
  }
}

bool WriteTemp(const std::string& tmp, const std::string& path, std::string_view bytes) {
  FileDescriptor fd(
      ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, GroupFiles::kFileMode));
  if (!fd.valid()) return false;
  // The passwords inside are for the cashiers' group only, whatever the old
  // file allowed. A read-only old file is no reason to refuse: the owner's
  // write bit is set, and the group may always read (the next account of the
  // group replaces the file through the folder, it need not write it).
  mode_t mode = GroupFiles::kFileMode;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) mode = (old.st_mode & 07770) | S_IRUSR | S_IWUSR | S_IRGRP;
  if (::fchmod(fd.get(), mode) != 0) return false;
  if (!WriteAll(fd.get(), bytes)) return false;
  if (::fsync(fd.get()) != 0) return false;
  return fd.Close();
}

// The package's folder is sticky so that no cashier account can replace the
// installed programs; that also keeps one account from renaming over the
// settings file another account wrote. The group may still write the file
// itself: the new text goes into it, the temporary copy having been written
// and synced first. Only where the rename was refused for that reason.
bool RewriteInPlace(const std::string& path, std::string_view bytes) {
  if (errno != EPERM && errno != EACCES) return false;
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid() || ::ftruncate(fd.get(), 0) != 0 || !WriteAll(fd.get(), bytes)) return false;
  if (::fsync(fd.get()) != 0) return false;
  return fd.Close();
}

// The process id in a temporary file's name "<prefix><pid>.tmp"; none for
// any other name.
std::optional<pid_t> TempOwner(std::string_view name, std::string_view prefix) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.starts_with(prefix) || !name.ends_with(kSuffix)) return std::nullopt;
  const std::string_view digits =
      name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
  long long pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || pid <= 0 ||
      pid > std::numeric_limits<pid_t>::max()) {
    return std::nullopt;
  }
  return static_cast<pid_t>(pid);
}

// A process that exists but belongs to another user still counts as running.
bool IsRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

std::string Encode(std::u16string_view text) {
  std::string bytes;
  bytes.reserve((text.size() + 1) * 2);
  auto put = [&bytes](char16_t unit) {
    bytes.push_back(static_cast<char>(ScrambleByte(static_cast<unsigned char>(unit & 0xFF))));
    bytes.push_back(static_cast<char>(ScrambleByte(static_cast<unsigned char>(unit >> 8))));
  };
  for (char16_t unit : text) put(unit);
  put(u'\0');
  return bytes;
}

std::u16string Decode(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    unsigned lo = UnscrambleByte(static_cast<unsigned char>(bytes[i]));
    unsigned hi = UnscrambleByte(static_cast<unsigned char>(bytes[i + 1]));
    char16_t unit = static_cast<char16_t>(lo | (hi << 8));
    if (unit == u'\0') break;
    text.push_back(unit);
  }
  return text;
}

ReadStatus Read(const std::string& path, std::u16string& text) {
  std::string bytes;
  const ReadStatus status = ReadBytes(path, bytes);
  if (status == ReadStatus::Ok) text = Decode(bytes);
  return status;
}

ReadStatus ReadBytes(const std::string& path, std::string& out) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ReadStatus::Failed;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Only a file read whole is trusted; a part of one would decode to a
  // plausible but cut document.
  if (done != bytes.size()) return ReadStatus::Failed;
  out = std::move(bytes);
  return ReadStatus::Ok;
}

std::string TempPath(const std::string& path) {
  return path + "." + std::to_string(::getpid()) + ".tmp";
}

bool Write(const std::string& path, std::u16string_view text) {
  return WriteBytes(path, Encode(text));
}

bool WriteBytes(const std::string& path, std::string_view bytes) {
  const std::string tmp = TempPath(path);
  const bool written = WriteTemp(tmp, path, bytes);
  const bool renamed = written && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!renamed) {
    const bool rewritten = written && RewriteInPlace(path, bytes);
    if (!rewritten) Trace::Write("GlobalDatFile: write of [%s] failed, errno %d", path, errno);
    ::unlink(tmp.c_str());
    if (!rewritten) return false;
  }
  SyncFolderOf(path);
  return true;
}

int RemoveStaleTemps(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::optional<pid_t> owner = TempOwner(entry->d_name, prefix);
    if (!owner || (*owner != ::getpid() && IsRunning(*owner))) continue;
    const std::string stale = folder + "/" + entry->d_name;
    if (::unlink(stale.c_str()) == 0) {
      Trace::Write("GlobalDatFile: removed stale [%s]", stale);
      ++removed;
    }
  }
  return removed;
}

}  // namespace GlobalDatFile

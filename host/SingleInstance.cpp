#include "SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>

#include <gio/gunixsocketaddress.h>

namespace {

std::string CanonicalFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  if (realpath(folder.c_str(), resolved)) return resolved;
  return folder;
}

// The name of the socket in the abstract namespace: it needs no file, so a
// long or read-only path is no obstacle, and it disappears with the process.
std::string SocketNameFor(const std::string& workDir) {
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, CanonicalFolder(workDir).c_str(), -1);
  std::string name = std::string("tillora/") + std::to_string(getuid()) + "/" + digest;
  g_free(digest);
  return name;
}

void ShareIfOwned(int fd) {
  struct stat info {};
  if (fstat(fd, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 0777) != 0660) fchmod(fd, 0660);
}

}  // namespace

SingleInstance::~SingleInstance() {
  if (m_service) {
    g_socket_service_stop(m_service);
    g_object_unref(m_service);
  }
  if (m_lockFd >= 0) close(m_lockFd);
}

SingleInstance::Outcome SingleInstance::Acquire(const std::string& workDir, int waitSeconds,
                                                std::string& error) {
  std::string folder = workDir;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string path = folder + "tillora.lock";
  // Every cashier account of the folder's group takes this lock in turn. One
  // made owner-only by an earlier version is opened for the group's sake by
  // its owner; reading it is enough for the lock.
  m_lockFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  if (m_lockFd < 0 && errno == EACCES) m_lockFd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_lockFd >= 0) ShareIfOwned(m_lockFd);
  if (m_lockFd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return Outcome::kFailed;
  }
  m_socketName = SocketNameFor(workDir);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  while (flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error = "cannot lock " + path + ": " + std::strerror(errno);
      return Outcome::kFailed;
    }
    if (std::chrono::steady_clock::now() >= deadline) return Outcome::kOtherRuns;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Outcome::kFirst;
}

GSocketAddress* SingleInstance::Address() const {
  return g_unix_socket_address_new_with_type(m_socketName.data(), static_cast<gint>(m_socketName.size()),
                                             G_UNIX_SOCKET_ADDRESS_ABSTRACT);
}

bool SingleInstance::Listen(std::function<void()> onRaise, std::string& error) {
  m_onRaise = std::move(onRaise);
  m_service = g_socket_service_new();
  GSocketAddress* address = Address();
  GError* failure = nullptr;
  const bool ok = g_socket_listener_add_address(G_SOCKET_LISTENER(m_service), address, G_SOCKET_TYPE_STREAM,
                                                G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &failure);
  g_object_unref(address);
  if (!ok) {
    error = failure ? failure->message : "cannot listen for later starts";
    g_clear_error(&failure);
    return false;
  }
  g_signal_connect(m_service, "incoming", G_CALLBACK(&SingleInstance::OnIncoming), this);
  g_socket_service_start(m_service);
  return true;
}

// Every connection means "come to the top"; what it says does not matter,
// so a stranger on the machine can do no more than raise the window.
gboolean SingleInstance::OnIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
  auto& instance = *static_cast<SingleInstance*>(self);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  if (instance.m_onRaise) instance.m_onRaise();
  return TRUE;
}

bool SingleInstance::AskToRaise() {
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, 5);
  bool reached = false;
  // The first host may still be starting: give it a few seconds to listen.
  for (int attempt = 0; attempt < 50 && !reached; ++attempt) {
    GSocketAddress* address = Address();
    GSocketConnection* connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    g_object_unref(address);
    if (connection) {
      reached = true;
      g_object_unref(connection);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  g_object_unref(client);
  return reached;
}

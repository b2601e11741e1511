/*
 * Implements a small HTTP server on the loopback interface that handles one request per
 * connection, for tests. Start binds a port the kernel chooses and starts an accept thread. Each
 * accepted socket gets its own thread, which reads one request, records it under m_mutex, asks the
 * handler for the raw answer and writes it. Stop writes one byte to a pipe that is polled beside
 * every socket, which wakes the acceptor and every connection thread at once. Finished connection
 * threads are joined as new connections arrive, and any left over are joined at Stop. The file
 * also holds a guard that clears and restores the proxy variables, and a helper that finds an
 * unused loopback port.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "support/TextCodec.h"

namespace {

// Lowers ASCII letters through unsigned char, since tolower on a negative char is undefined.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// send may take only part of the bytes, so the rest is sent until none remain; MSG_NOSIGNAL turns
// a closed peer into an error return instead of SIGPIPE, and any error or zero return ends with
// false.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Parses the request line and the headers from a head that ends with CRLF; for example "GET /a
// HTTP/1.1\r\nHost: x\r\n" gives method GET, target /a and one header Host=x.
HttpRequest ParseHead(std::string_view head) {
  HttpRequest request;
  size_t lineEnd = head.find("\r\n");
  std::string_view first = head.substr(0, lineEnd);
  const size_t space1 = first.find(' ');
  const size_t space2 = first.find(' ', space1 + 1);
  request.method = std::string(first.substr(0, space1));
  request.target = std::string(first.substr(space1 + 1, space2 - space1 - 1));
  // The loop stops when the next line would start at the end of the head, which the trailing CRLF
  // ensures after the last header; lines without a colon are skipped, and leading spaces of a
  // value are dropped.
  while (lineEnd != std::string_view::npos && lineEnd + 2 < head.size()) {
    const size_t begin = lineEnd + 2;
    lineEnd = head.find("\r\n", begin);
    std::string_view line = head.substr(begin, lineEnd - begin);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return request;
}

}  // namespace

// Compares names without regard to case and returns the first match, so a repeated header yields
// its first value.
std::optional<std::string> HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (Lower(key) == Lower(name)) return value;
  return std::nullopt;
}

LoopbackServer::LoopbackServer(Handler handler) : m_handler(std::move(handler)) {}

LoopbackServer::~LoopbackServer() { Stop(); }

// The pipe is made first so that Stop can wake the threads; on any failure the descriptors already
// opened stay set, and Stop or the destructor closes them.
bool LoopbackServer::Start() {
  if (::pipe(m_stopPipe) != 0) return false;
  m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listenFd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The zeroed port lets the kernel choose a free one; getsockname then reads it back for m_port.
  if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(m_listenFd, 128) != 0 ||
      ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  m_port = ntohs(address.sin_port);
  // The acceptor starts only after m_port is known, so Url is valid once Start returns true.
  m_acceptor = std::thread([this] { AcceptLoop(); });
  return true;
}

void LoopbackServer::Stop() {
  // The byte is never read, so the pipe stays readable and every poll in WaitReadable, current or
  // later, returns at once and lets its thread end.
  if (m_stopPipe[1] >= 0) {
    const char byte = 'x';
    [[maybe_unused]] ssize_t ignored = ::write(m_stopPipe[1], &byte, 1);
  }
  if (m_acceptor.joinable()) m_acceptor.join();
  // The list is swapped out under the lock and joined outside it, because a connection thread may
  // still need m_mutex to record its request.
  std::list<Connection> threads;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    threads.swap(m_threads);
  }
  for (Connection& connection : threads) connection.thread.join();
  // Descriptors are set to -1 after closing, so the second Stop run by the destructor writes and
  // closes nothing.
  for (int* fd : {&m_listenFd, &m_stopPipe[0], &m_stopPipe[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

std::string LoopbackServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::u16string LoopbackServer::Url16(std::string_view path) const {
  return TextCodec::Ascii(Url(path));
}

std::vector<HttpRequest> LoopbackServer::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

size_t LoopbackServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests.size();
}

// Content-Length counts the body's bytes, so body "ok" gives "Content-Length: 2"; the reason
// phrase is fixed text whatever the status.
std::string LoopbackServer::Response(std::string_view body, int status) {
  return "HTTP/1.1 " + std::to_string(status) +
         " Whatever\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// True when `fd` has data; false once Stop was asked for.
bool LoopbackServer::WaitReadable(int fd) {
  // poll waits with no timeout on the socket and the stop pipe and is retried after an error; the
  // stop pipe wins even when the socket is readable too.
  pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
  }
  return (fds[1].revents & POLLIN) == 0;
}

void LoopbackServer::AcceptLoop() {
  while (WaitReadable(m_listenFd)) {
    // A failed accept is skipped, and the loop waits again.
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++m_connections;
    // ReapFinished takes m_mutex itself, so it runs before the lock below is taken.
    ReapFinished();
    std::lock_guard<std::mutex> lock(m_mutex);
    // A std::list keeps each element at a fixed address while others are added or spliced away, so
    // the thread can hold a reference to its Connection.
    Connection& connection = m_threads.emplace_back();
    connection.thread = std::thread([this, fd, &connection] {
      Serve(fd);
      ::close(fd);
      // done is set last, after the socket is closed, so a reaped thread has nothing left to do
      // but return.
      connection.done = true;
    });
  }
}

// Busy tests open thousands of connections; finished threads are joined as
// new ones come rather than all at Stop.
void LoopbackServer::ReapFinished() {
  std::list<Connection> finished;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_threads.begin(); it != m_threads.end();) {
      auto next = std::next(it);
      // splice moves the node without copying; the next iterator is taken first because the moved
      // node no longer belongs to m_threads.
      if (it->done) finished.splice(finished.end(), m_threads, it);
      it = next;
    }
  }
  // Joining happens outside the lock, as in Stop.
  for (Connection& connection : finished) connection.thread.join();
}

// Bytes are read until the head's blank line is seen, then until the body given by Content-Length
// is complete; for example, a blank line at offset 40 and Content-Length 5 give wanted 49 and a
// body of bytes 44 to 48.
bool LoopbackServer::ReadRequest(int fd, HttpRequest& request) {
  std::string data;
  size_t headEnd = std::string::npos;
  size_t wanted = 0;
  char buffer[16384];
  for (;;) {
    if (headEnd == std::string::npos) {
      headEnd = data.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        // The head passed on keeps the last header's CRLF, which ParseHead needs to find where
        // that line ends.
        request = ParseHead(std::string_view(data).substr(0, headEnd + 2));
        const auto length = request.Header("Content-Length");
        wanted = headEnd + 4 + (length ? std::strtoul(length->c_str(), nullptr, 10) : 0);
      }
    }
    // Bytes beyond wanted are dropped; a peer that closes, or a stop request, before the body is
    // complete gives false.
    if (headEnd != std::string::npos && data.size() >= wanted) {
      request.body = data.substr(headEnd + 4, wanted - headEnd - 4);
      return true;
    }
    if (!WaitReadable(fd)) return false;
    const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got <= 0) return false;
    data.append(buffer, static_cast<size_t>(got));
  }
}

// A request that cannot be read is neither recorded nor answered.
void LoopbackServer::Serve(int fd) {
  HttpRequest request;
  if (!ReadRequest(fd, request)) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(request);
  }
  // The handler runs outside the lock, so a handler that waits, as on a Gate, does not hold up
  // other connections.
  const std::optional<std::string> answer = m_handler(request);
  if (!answer) {
    // Hold the connection open, unanswered, until the test ends.
    while (WaitReadable(fd)) {
      char buffer[256];
      if (::recv(fd, buffer, sizeof(buffer), 0) <= 0) break;
    }
    return;
  }
  // Shutting down the write side after the answer tells the client the response is over; the
  // thread's wrapper then closes the socket.
  WriteAll(fd, *answer);
  ::shutdown(fd, SHUT_WR);
}

namespace {
// The proxy variables libcurl reads, in both lower and upper case.
constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
}  // namespace

// Saves each variable's value, or its absence, before unsetting it, so the destructor can put back
// exactly what was there.
ScopedProxyEnvironment::ScopedProxyEnvironment() {
  for (const char* name : kProxyVariables) {
    const char* value = std::getenv(name);
    m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    ::unsetenv(name);
  }
}

// A saved value is set again, and a variable that was absent is unset, which also drops anything
// Set put there.
ScopedProxyEnvironment::~ScopedProxyEnvironment() {
  for (const auto& [name, value] : m_saved) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

// Sets a variable for the test; the destructor's restore undoes it only for names in
// kProxyVariables.
void ScopedProxyEnvironment::Set(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), 1);
}

// Binds a socket to port 0 to get a free port and reads the port back, then closes the socket so
// nothing listens there.
int DeadPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

/*
 * Parses one gateway response piece by piece. Feed appends each received piece to m_pending and
 * parses the head once the blank line arrives. It then consumes the body either by the declared
 * Content-Length or chunk by chunk into m_body. The state only moves from incomplete to complete
 * or broken, and once there it stays, so later bytes are ignored. kMaxHead and kMaxBody bound how
 * much is buffered before a reply counts as broken.
 */
#include "GatewayReply.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// The gateway's replies stay far below this (its request limit is 8 MiB and
// the ware list is about 2 MB); a larger declared size is a broken reply.
constexpr size_t kMaxBody = 256u * 1024 * 1024;
constexpr size_t kMaxHead = 64 * 1024;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Also refuses any value above kMaxBody, so status codes, lengths and chunk sizes share one upper
// bound.
bool ParseSize(std::string_view text, int base, size_t& out) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return error == std::errc() && end == text.data() + text.size() && out <= kMaxBody;
}

}  // namespace

GatewayReply::State GatewayReply::Feed(std::string_view bytes) {
  if (m_state != State::kIncomplete) return m_state;
  m_pending.append(bytes);
  if (!m_haveHead) m_state = ReadHead();
  // Runs in the same call that finishes the head, so a Content-Length of 0 completes as soon as
  // the head does; when both length and chunked headers appear, chunked wins.
  if (m_state == State::kIncomplete && m_haveHead) m_state = m_chunked ? ReadChunks() : ReadLengthBody();
  return m_state;
}

GatewayReply::State GatewayReply::ReadHead() {
  const size_t end = m_pending.find("\r\n\r\n");
  if (end == std::string::npos) return m_pending.size() > kMaxHead ? State::kBroken : State::kIncomplete;
  const std::string_view head(m_pending.data(), end);
  const size_t statusEnd = head.find("\r\n");
  // "HTTP/1.1 200 OK": the code is the second word, three digits.
  const std::string_view statusLine = head.substr(0, statusEnd);
  size_t status = 0;
  // "HTTP/1.1 200" is the shortest line accepted: eight characters of version, a blank at 8 and
  // the code at 9 to 11; the reason phrase is optional.
  if (statusLine.rfind("HTTP/1.", 0) != 0 || statusLine.size() < 12 || statusLine[8] != ' ' ||
      !ParseSize(statusLine.substr(9, 3), 10, status) || status < 100 || status > 599)
    return State::kBroken;
  m_status = static_cast<int>(status);
  std::string_view rest = statusEnd == std::string_view::npos ? std::string_view() : head.substr(statusEnd + 2);
  while (!rest.empty()) {
    const size_t next = rest.find("\r\n");
    if (!TakeHeader(rest.substr(0, next))) return State::kBroken;
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 2);
  }
  if (!m_chunked && !m_haveLength) return State::kBroken;  // a reply that ends only at the close is not ours
  // Only now is the head dropped from m_pending, so an unfinished head is searched again from the
  // start on the next Feed.
  m_pending.erase(0, end + 4);
  m_haveHead = true;
  return State::kIncomplete;
}

bool GatewayReply::TakeHeader(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = Trim(line.substr(0, colon));
  const std::string_view value = Trim(line.substr(colon + 1));
  if (EqualsNoCase(name, "content-length")) {
    m_haveLength = ParseSize(value, 10, m_length);
    return m_haveLength;
  }
  if (EqualsNoCase(name, "transfer-encoding")) {
    // Any transfer coding other than plain chunked makes the header, and so the whole reply,
    // broken.
    if (!EqualsNoCase(value, "chunked")) return false;
    m_chunked = true;
  }
  if (EqualsNoCase(name, "connection") && EqualsNoCase(value, "close")) m_closes = true;
  return true;
}

GatewayReply::State GatewayReply::ReadLengthBody() {
  if (m_pending.size() < m_length) return State::kIncomplete;
  // Bytes beyond the declared length mark the reply broken rather than being kept for a second
  // response.
  if (m_pending.size() > m_length) return State::kBroken;
  m_body = std::move(m_pending);
  m_pending.clear();
  return State::kComplete;
}

// Chunks are consumed as they arrive; a chunk's size line may carry
// extensions after ';', and the last chunk may have trailers.
GatewayReply::State GatewayReply::ReadChunks() {
  for (;;) {
    const size_t lineEnd = m_pending.find("\r\n");
    if (lineEnd == std::string::npos) return m_pending.size() > kMaxHead ? State::kBroken : State::kIncomplete;
    std::string_view sizeText(m_pending.data(), lineEnd);
    sizeText = Trim(sizeText.substr(0, sizeText.find(';')));
    size_t size = 0;
    // Because ParseSize caps size at kMaxBody, this sum cannot overflow; it caps the total of all
    // chunks.
    if (!ParseSize(sizeText, 16, size) || m_body.size() + size > kMaxBody) return State::kBroken;
    if (size == 0) {
      // The last chunk: an empty line ends it, right away or after trailers.
      size_t whole = lineEnd + 4;
      // Example: "0\r\n\r\n" has lineEnd 1 and whole 5. With "0\r\nX: y\r\n\r\n", the bytes at 3
      // are not CRLF, so the search finds the end at 7 and whole becomes 11.
      if (m_pending.size() < whole || m_pending.compare(lineEnd + 2, 2, "\r\n") != 0) {
        const size_t trailersEnd = m_pending.find("\r\n\r\n", lineEnd + 2);
        if (trailersEnd == std::string::npos) return State::kIncomplete;
        whole = trailersEnd + 4;
      }
      return m_pending.size() == whole ? State::kComplete : State::kBroken;
    }
    // Example: "5\r\nhello\r\n" needs 1 + 2 + 5 + 2 = 10 bytes, and its CRLF must sit at 8, right
    // after the data.
    if (m_pending.size() < lineEnd + 2 + size + 2) return State::kIncomplete;
    if (m_pending.compare(lineEnd + 2 + size, 2, "\r\n") != 0) return State::kBroken;
    m_body.append(m_pending, lineEnd + 2, size);
    m_pending.erase(0, lineEnd + 2 + size + 2);
  }
}

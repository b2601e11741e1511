// GatewayReply: reads one HTTP/1.1 response from the host's gateway out of
// the bytes as they arrive. The gateway is ours and answers with a length or
// in chunks; anything else it cannot have sent counts as a broken reply.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class GatewayReply {
public:
  enum class State { kIncomplete, kComplete, kBroken };

  // Takes the next bytes of the connection; says whether the response is
  // whole. Bytes after a whole response are never taken: the gateway
  // answers one request at a time.
  State Feed(std::string_view bytes);

  int Status() const { return m_status; }
  const std::string& Body() const { return m_body; }
  // The gateway asked to close the connection after this response.
  bool Closes() const { return m_closes; }

private:
  State ReadHead();
  State ReadLengthBody();
  State ReadChunks();
  bool TakeHeader(std::string_view line);

  std::string m_pending;  // bytes received and not yet consumed
  bool m_haveHead = false;
  int m_status = 0;
  bool m_chunked = false;
  bool m_closes = false;
  bool m_haveLength = false;
  size_t m_length = 0;  // the declared body length, when not chunked
  std::string m_body;
  State m_state = State::kIncomplete;
};

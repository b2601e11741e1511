// The web extension's reader of the gateway's replies, fed whole and one
// byte at a time, and the client's check of the address it is handed.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "GatewayClient.h"
#include "GatewayReply.h"

namespace {

using State = GatewayReply::State;

// One row of the table: the raw bytes the gateway sends, the state Feed must end in, the status
// Status() must report (0 when no status line could be read, otherwise the code once it has been
// read), and, for complete replies only, the body and whether the connection closes afterwards.
struct ReplyCase {
  const char* name;
  std::string bytes;
  State state;
  int status;
  std::string body;
  bool closes;
};

// Hands every byte to Feed in one call, as when a single read brings the whole reply.
State FeedWhole(GatewayReply& reply, const std::string& bytes) { return reply.Feed(bytes); }

// Splits the input into one-byte Feed calls and returns the state after the last one, so the
// reader must resume at every boundary, e.g. between "\r" and "\n" or inside a chunk size; an
// empty input would return kIncomplete without calling Feed.
State FeedByteByByte(GatewayReply& reply, const std::string& bytes) {
  State state = State::kIncomplete;
  for (const char c : bytes) state = reply.Feed(std::string(1, c));
  return state;
}

// Each case runs once through each feeder, so a result that depends on how the bytes were split
// shows up as a failure under one of the two traces.
TEST(GatewayReply, ReadsWhatTheGatewaySendsWholeOrInPieces) {
  // The envelope holds non-ASCII UTF-8 text, so Content-Length is built from envelope.size(), its
  // length in bytes, not in characters.
  const std::string envelope = "<FUNCTION>\r\n<Head/>收银\r\n</FUNCTION>";
  const ReplyCase cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(envelope.size()) +
                     "\r\nContent-Type: text/plain\r\n\r\n" + envelope,
       State::kComplete, 200, envelope, false},
      {"empty reply", "HTTP/1.1 200 OK\r\ncontent-length:0\r\n\r\n", State::kComplete, 200, "", false},
      {"chunks, extension, trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n"
                                     "6\r\n world\r\n0\r\nX-After: 1\r\n\r\n",
       State::kComplete, 200, "hello world", false},
      {"chunks, no trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n",
       State::kComplete, 200, "0123456789", false},
      {"refusal that closes", "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
       State::kComplete, 413, "", true},
      {"head only", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab", State::kIncomplete, 200, "", false},
      {"last chunk unfinished", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n",
       State::kIncomplete, 200, "", false},
      {"no length: ends only at the close", "HTTP/1.1 200 OK\r\n\r\nabc", State::kBroken, 200, "", false},
      {"not HTTP", "SSH-2.0-x\r\n\r\n", State::kBroken, 0, "", false},
      {"status not a number", "HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n", State::kBroken, 0, "", false},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 1e3\r\n\r\n", State::kBroken, 200, "", false},
      {"length beyond any reply", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", State::kBroken, 200, "",
       false},
      {"other transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", State::kBroken, 200, "", false},
      {"chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n0\r\n\r\n",
       State::kBroken, 200, "", false},
      {"header without a colon", "HTTP/1.1 200 OK\r\nContent-Length 0\r\n\r\n", State::kBroken, 200, "", false},
  };
  // Both feeders are compared through their function pointers, which also names the trace.
  for (const auto& c : cases) {
    for (auto* feed : {&FeedWhole, &FeedByteByByte}) {
      SCOPED_TRACE(std::string(c.name) + (feed == &FeedWhole ? ", whole" : ", byte by byte"));
      GatewayReply reply;
      // ASSERT returns from the whole test body, so the first wrong state ends the test, not just
      // this iteration.
      ASSERT_EQ(feed(reply, c.bytes), c.state);
      EXPECT_EQ(reply.Status(), c.status);
      // Body and Closes are only compared for complete replies; the "" and false of incomplete and
      // broken rows are never read.
      if (c.state != State::kComplete) continue;
      EXPECT_EQ(reply.Body(), c.body);
      EXPECT_EQ(reply.Closes(), c.closes);
    }
  }
}

// The gateway answers one request at a time: bytes beyond the reply in the
// same read are not its reply; once a reply has ended, later bytes are not
// taken into it.
TEST(GatewayReply, BytesBeyondTheReplyAreNeverPartOfIt) {
  // Content-Length 1 but two body bytes: the extra byte makes the reply broken instead of being
  // dropped.
  GatewayReply beyond;
  EXPECT_EQ(beyond.Feed("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nab"), State::kBroken);

  GatewayReply ended;
  // Once complete, further Feed calls keep kComplete and leave Body() as it was, as the next two
  // checks show.
  ASSERT_EQ(ended.Feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), State::kComplete);
  EXPECT_EQ(ended.Feed("HTTP/1.1 500 No\r\n"), State::kComplete);
  EXPECT_EQ(ended.Body(), "ok");
}

TEST(GatewayClient, TakesOnlyTheGatewaysOwnAddress) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const auto client = GatewayClient::ForBase("http://127.0.0.1:4567/" + token + "/");
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->Serves("http://127.0.0.1:4567/" + token + "/res/HTML/130"));
  // A well-formed token that is not the client's own is refused.
  EXPECT_FALSE(client->Serves("http://127.0.0.1:4567/" + std::string(32, '0') + "/res/HTML/130"));
  EXPECT_FALSE(client->Serves("http://127.0.0.1:45678/" + token + "/res/HTML/130"));
  EXPECT_FALSE(client->Serves("http://localhost:4567/" + token + "/res/HTML/130"));

  // Refused bases: empty, no token, no trailing slash, port 0, 65536 or negative, a token that is
  // short or upper case, an extra path, https, a host name, a port with a letter.
  for (const std::string& base : std::initializer_list<std::string>{"", "http://127.0.0.1:4567/", "http://127.0.0.1:4567/" + token,
                                  "http://127.0.0.1:0/" + token + "/", "http://127.0.0.1:65536/" + token + "/",
                                  "http://127.0.0.1:-1/" + token + "/", "http://127.0.0.1:4567/ABC/",
                                  "http://127.0.0.1:4567/" + token + "/res/", "https://127.0.0.1:4567/" + token + "/",
                                  "http://localhost:4567/" + token + "/", "http://127.0.0.1:45a7/" + token + "/"}) {
    SCOPED_TRACE(base);
    EXPECT_FALSE(GatewayClient::ForBase(base));
  }
}

TEST(GatewayClient, AnswersNothingWhenNoGatewayListens) {
  // Port 1 on the loopback is never ours: the connection is refused at once.
  auto client = GatewayClient::ForBase("http://127.0.0.1:1/0123456789abcdef0123456789abcdef/");
  ASSERT_TRUE(client);
  // The client exists because the address alone is valid; Call's result is falsy when nothing
  // answers.
  EXPECT_FALSE(client->Call("<FUNCTION/>"));
}

}  // namespace

/*
 * Tests drive WinHttpClient against LoopbackServer instances on the local machine. Each test
 * builds a client from a server URL and calls Perform with a verb and a flag that, when true,
 * stops redirects from being followed. It then checks GetResponseBody, GetLastErrorCode and what
 * the server recorded. Failure cases shorten the client's limits through ShortTimeouts so retries
 * finish quickly. The second namespace adds Child, which runs the TLS test server in a separate
 * process, takes the port from its first output line and ends the process when the test scope
 * closes.
 */
#include "server/WinHttpClient.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "LoopbackServer.h"
#include "common/TempDir.h"
#include "support/TextCodec.h"

namespace {

using TextCodec::Ascii;

// Each test holds a ScopedProxyEnvironment for its whole run; TheProxyComesFromTheEnvironment sets
// http_proxy and no_proxy through ScopedProxyEnvironment::Set while that member exists.
class WinHttpClientTest : public ::testing::Test {
 protected:
  ScopedProxyEnvironment proxies;
};

// Short limits keep the failure cases quick; none is measured.
void ShortTimeouts(WinHttpClient& client) { client.SetTimeoutValues(0, 2000, 300, 300); }

// The server answers with sent and status; expected is exactly what GetResponseBody must return
// afterwards.
struct BodyCase {
  const char* name;
  std::string sent;
  int status;
  std::string expected;
};

TEST_F(WinHttpClientTest, ResponseBodyIsTheRawBytesTrimmedAsTheWireExpects) {
  // Trimming keeps the bytes after the first ordinary one, so in the third case the trailing high
  // bytes survive; the zero-byte inputs are built with an explicit length so the zero is not lost
  // when the string is constructed, and "ab\0cd" of size 5 is cut to "ab".
  const BodyCase cases[] = {
      {"plain", "hello", 200, "hello"},
      {"utf8 byte-order mark dropped", "\xEF\xBB\xBFhello", 200, "hello"},
      {"every leading high byte dropped", "\x80\xFF\xC3hi\xC3\xA9", 200, "hi\xC3\xA9"},
      {"cut at the first zero byte", std::string("ab\0cd", 5), 200, "ab"},
      {"zero byte first gives nothing", std::string("\0abc", 4), 200, ""},
      {"an error page is still an answer", "not found", 404, "not found"},
      {"a server error page too", "oops", 500, "oops"},
      {"fifty thousand bytes", std::string(50000, 'x'), 200, std::string(50000, 'x')},
      {"empty", "", 200, ""},
  };
  // A fresh server per case keeps each case's reply and request count apart from the others.
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler captures c by reference, which is valid because the server is destroyed before
    // the loop moves to the next case.
    LoopbackServer server(
        [&](const HttpRequest&) { return LoopbackServer::Response(c.sent, c.status); });
    ASSERT_TRUE(server.Start());
    WinHttpClient client(server.Url16("/api"));
    // Perform succeeds for the 404 and 500 cases too, so success means an answer arrived, whatever
    // its status.
    ASSERT_TRUE(client.Perform(u"POST", false));
    EXPECT_EQ(client.GetResponseBody(), c.expected);
  }
}

TEST_F(WinHttpClientTest, PostCarriesTheBodyAndTheExtraHeadersOnly) {
  LoopbackServer server([](const HttpRequest&) { return LoopbackServer::Response("ok"); });
  ASSERT_TRUE(server.Start());
  // The body is 12 bytes, matching the Content-Length given in the extra headers below.
  const std::string body = "mVs/4C0uoJA=";
  WinHttpClient client(server.Url16("/jxc/login?x=1"));
  ASSERT_TRUE(client.SetBody(body.data(), body.size()));
  client.SetExtraHeaders(
      u"Content-Length: 12\r\nContent-Type: application/x-www-form-urlencoded\r\nX-Extra: 1\r\n");
  ASSERT_TRUE(client.Perform(u"post", false));

  ASSERT_EQ(server.RequestCount(), 1u);
  const HttpRequest request = server.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/jxc/login?x=1");
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(request.Header("Content-Length"), "12");
  EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.Header("X-Extra"), "1");
  // Besides the caller's headers, the client adds its own User-Agent and neither an Expect nor a
  // Cookie header.
  EXPECT_EQ(request.Header("User-Agent"), "WinHttpClient");
  EXPECT_FALSE(request.Header("Expect"));
  EXPECT_FALSE(request.Header("Cookie"));
}

TEST_F(WinHttpClientTest, PostWithoutBodyGoesOutBareWithoutContentType) {
  LoopbackServer server([](const HttpRequest&) { return LoopbackServer::Response("bye"); });
  ASSERT_TRUE(server.Start());
  WinHttpClient client(server.Url16("/logout"));
  ASSERT_TRUE(client.Perform(u"POST", false));
  ASSERT_EQ(server.RequestCount(), 1u);
  const HttpRequest request = server.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_TRUE(request.body.empty());
  EXPECT_FALSE(request.Header("Content-Type"));
  // A bare POST may carry no Content-Length at all or a value of "0"; value_or accepts both.
  EXPECT_EQ(request.Header("Content-Length").value_or("0"), "0");
  EXPECT_EQ(client.GetResponseBody(), "bye");
}

TEST_F(WinHttpClientTest, RequestsThatNeverLeaveFailWithTheirOwnNumbers) {
  struct Case {
    const char* name;
    std::u16string url;
    std::u16string verb;
    std::uint32_t error;
  };
  // Every case fails before any connection is made and gives a client constant rather than a
  // transport number; a 260-character host name is refused in the same way as text that is not a
  // URL.
  const Case cases[] = {
      {"empty URL", u"", u"POST", WinHttpClient::kErrorEmptyUrl},
      {"verb other than GET and POST", u"http://127.0.0.1:9/", u"PUT",
       WinHttpClient::kErrorBadVerb},
      {"host name of 260 characters", u"http://" + std::u16string(260, u'a') + u"/", u"POST",
       WinHttpClient::kErrorBadUrl},
      {"not a URL", u"no scheme here", u"POST", WinHttpClient::kErrorBadUrl},
      {"a scheme other than HTTP", u"ftp://127.0.0.1/", u"POST", WinHttpClient::kErrorBadUrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WinHttpClient client(c.url);
    EXPECT_FALSE(client.Perform(c.verb, false));
    EXPECT_EQ(client.GetLastErrorCode(), c.error);
    // A failed Perform leaves the body empty, so callers cannot mistake an earlier answer for this
    // one.
    EXPECT_EQ(client.GetResponseBody(), "");
  }
}

TEST_F(WinHttpClientTest, GetIsAllowedInAnyCase) {
  LoopbackServer server([](const HttpRequest&) { return LoopbackServer::Response("got"); });
  ASSERT_TRUE(server.Start());
  WinHttpClient client(server.Url16());
  ASSERT_TRUE(client.Perform(u"gEt", false));
  EXPECT_EQ(server.Requests()[0].method, "GET");
}

TEST_F(WinHttpClientTest, AServerThatHangsUpIsTriedThreeTimes) {
  // An empty string as the reply makes the server close the connection without answering; three
  // connections means the first attempt plus two retries.
  LoopbackServer server([](const HttpRequest&) { return std::string(); });  // closes unanswered
  ASSERT_TRUE(server.Start());
  WinHttpClient client(server.Url16());
  ShortTimeouts(client);
  EXPECT_FALSE(client.Perform(u"POST", false));
  EXPECT_EQ(server.ConnectionCount(), 3u);
  EXPECT_NE(client.GetLastErrorCode(), 0u);
  EXPECT_EQ(client.GetResponseBody(), "");
}

TEST_F(WinHttpClientTest, ARefusedConnectionFailsWithThePlatformNumber) {
  // DeadPort supplies the port on which the test expects the connection to be refused.
  WinHttpClient client(TextCodec::Ascii("http://127.0.0.1:" + std::to_string(DeadPort()) + "/"));
  ShortTimeouts(client);
  EXPECT_FALSE(client.Perform(u"POST", false));
  EXPECT_EQ(client.GetLastErrorCode(), 7u);  // libcurl: could not connect
}

// A nullopt reply never answers. With the 300 ms limits each attempt times out, and a request
// count of 3 shows that every attempt sent its request before waiting.
TEST_F(WinHttpClientTest, AServerThatNeverAnswersTimesOutOnEachOfThreeAttempts) {
  LoopbackServer server([](const HttpRequest&) { return std::nullopt; });
  ASSERT_TRUE(server.Start());
  WinHttpClient client(server.Url16());
  ShortTimeouts(client);
  const std::string body = "x";
  client.SetBody(body.data(), body.size());
  EXPECT_FALSE(client.Perform(u"POST", false));
  EXPECT_EQ(client.GetLastErrorCode(), 28u);  // libcurl: timed out
  EXPECT_EQ(server.RequestCount(), 3u);
}

TEST_F(WinHttpClientTest, AbortFromAnotherThreadEndsAHangingExchange) {
  LoopbackServer server([](const HttpRequest&) { return std::nullopt; });
  ASSERT_TRUE(server.Start());
  WinHttpClient client(server.Url16());  // the default limits: half a minute per phase
  // The aborter waits until the first request has reached the server, so Abort lands during the
  // exchange rather than before it starts.
  std::thread aborter([&] {
    WaitFor([&] { return server.RequestCount() == 1; });
    client.Abort();
  });
  EXPECT_FALSE(client.Perform(u"POST", false));
  aborter.join();
  EXPECT_EQ(client.GetLastErrorCode(), 42u);  // libcurl: aborted
  EXPECT_EQ(server.RequestCount(), 1u);       // no further attempt after an abort
}

TEST_F(WinHttpClientTest, RedirectsAreFollowedUnlessDisabled) {
  // The raw string for /old is a complete 302 response pointing at /new, with "moved" as its body.
  LoopbackServer server([](const HttpRequest& request) -> std::optional<std::string> {
    if (request.target == "/old")
      return std::string(
          "HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 5\r\n"
          "Connection: close\r\n\r\nmoved");
    return LoopbackServer::Response("arrived");
  });
  ASSERT_TRUE(server.Start());
  WinHttpClient follows(server.Url16("/old"));
  ASSERT_TRUE(follows.Perform(u"POST", false));
  EXPECT_EQ(follows.GetResponseBody(), "arrived");
  WinHttpClient stays(server.Url16("/old"));
  // With true the 302 is not followed; its own body comes back and Perform still reports success.
  ASSERT_TRUE(stays.Perform(u"POST", true));
  EXPECT_EQ(stays.GetResponseBody(), "moved");
}

TEST_F(WinHttpClientTest, TheProxyComesFromTheEnvironment) {
  LoopbackServer target([](const HttpRequest&) { return LoopbackServer::Response("direct"); });
  LoopbackServer proxy([](const HttpRequest&) { return LoopbackServer::Response("via proxy"); });
  ASSERT_TRUE(target.Start());
  ASSERT_TRUE(proxy.Start());
  // Once http_proxy is set, the POST goes to the proxy in absolute form with the same body, and
  // the target server sees nothing.
  ScopedProxyEnvironment::Set("http_proxy", proxy.Url());

  WinHttpClient client(target.Url16("/jxc/ping"));
  const std::string body = "sealed";
  client.SetBody(body.data(), body.size());
  ASSERT_TRUE(client.Perform(u"POST", false));
  EXPECT_EQ(client.GetResponseBody(), "via proxy");
  ASSERT_EQ(proxy.RequestCount(), 1u);
  EXPECT_EQ(proxy.Requests()[0].target, target.Url("/jxc/ping"));  // absolute form
  EXPECT_EQ(proxy.Requests()[0].body, body);
  EXPECT_EQ(target.RequestCount(), 0u);

  ScopedProxyEnvironment::Set("no_proxy", "127.0.0.1");
  WinHttpClient bypassing(target.Url16("/jxc/ping"));
  ASSERT_TRUE(bypassing.Perform(u"POST", false));
  EXPECT_EQ(bypassing.GetResponseBody(), "direct");
  EXPECT_EQ(proxy.RequestCount(), 1u);
}

}  // namespace

namespace {

// A child process started by the test and ended by it; its first line of
// output is kept.
class Child {
 public:
  // Prefixing the command with exec makes the shell replace itself, so the process the destructor
  // signals is the command itself and not a shell in front of it.
  explicit Child(const std::string& command) {
    const std::string line = "exec " + command;  // nothing may allocate after the fork
    int pipeFds[2];
    // If pipe or fork fails, m_pid is not a child's id, FirstLine stays empty and the destructor
    // does nothing.
    if (::pipe(pipeFds) != 0) return;
    m_pid = ::fork();
    // In the child, stdout is redirected into the pipe before exec; _exit(127) runs only when
    // execl itself fails.
    if (m_pid == 0) {
      ::dup2(pipeFds[1], STDOUT_FILENO);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    // Reading one byte at a time blocks until the child prints a full line or closes its output,
    // so the constructor returns only after the server has printed its port.
    char c;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') m_firstLine += c;
    ::close(pipeFds[0]);
  }
  // SIGTERM is followed by waitpid, which reaps the child so that no zombie outlives the test.
  ~Child() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
  const std::string& FirstLine() const { return m_firstLine; }

 private:
  pid_t m_pid = -1;
  std::string m_firstLine;
};

TEST_F(WinHttpClientTest, HttpsAcceptsACertificateNobodyVouchesFor) {
  const TempDir folder("tls");
  ASSERT_FALSE(folder.path().empty());
  const std::string cert = folder / "cert.pem";
  const std::string key = folder / "key.pem";
  // Self-signed, and for a name that is not the one we connect to.
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=example.invalid"
      " -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  // The test is skipped, not failed, when openssl cannot produce the key pair on this machine.
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate here";
  {
    // tls_server.py is given the certificate and key, and its first line of output is read as the
    // port it listens on.
    Child server(std::string("python3 ") + TILLORA_TEST_SOURCE_DIR +
                 "/tests/server/tls_server.py " + cert + " " + key);
    ASSERT_FALSE(server.FirstLine().empty());
    const std::u16string url = Ascii("https://127.0.0.1:" + server.FirstLine() + "/jxc");
    const std::string body = "sealed";

    WinHttpClient client(url);
    client.SetBody(body.data(), body.size());
    // A client left at its defaults accepts the self-signed certificate for the wrong name, and
    // the server's reply echoes the body.
    ASSERT_TRUE(client.Perform(u"POST", false)) << client.GetLastErrorCode();
    EXPECT_EQ(client.GetResponseBody(), "secure:sealed");

    WinHttpClient strict(url);
    // Requiring a valid certificate makes the same exchange fail; the shorter limits bound how
    // long that failure can take.
    strict.SetRequireValidCertificate(true);
    strict.SetTimeoutValues(0, 2000, 2000, 2000);
    EXPECT_FALSE(strict.Perform(u"POST", false));
  }
}

}  // namespace

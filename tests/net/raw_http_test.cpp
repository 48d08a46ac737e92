#include "net/raw_http.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/clock.h"
#include "net/conn_pool.h"
#include "net/dns_cache.h"
#include "tests/support/http_test_peers.h"
#include "tests/support/misbehaving_server.h"

namespace Velmar {
namespace {

using http_test::Nginx;
using http_test::ReadRequest;
using http_test::ReceivedRequest;
using http_test::ScriptedServer;
using http_test::SendAll;
using http_test::TestCertificates;

// What one Perform delivered through the callbacks.
struct Outcome {
  int completes = 0;
  int errors = 0;
  int headerCalls = 0;
  int bodyCalls = 0;
  std::string body;
  HttpCli::HeaderMap headers;
  std::string failure;
};

void Attach(RawHttp& h, Outcome& o, bool collectHeaders = true) {
  h.OnHeaders = [&o](HttpCli&) { ++o.headerCalls; };
  h.OnBody = [&o](HttpCli&, const uint8_t* data, uint32_t count) {
    ++o.bodyCalls;
    o.body.append(reinterpret_cast<const char*>(data), count);
  };
  h.OnComplete = [&o](HttpCli&) { ++o.completes; };
  h.OnError = [&o](HttpCli& cli) {
    ++o.errors;
    o.failure = cli.failure;
  };
  if (collectHeaders) h.responseHeaders = &o.headers;
}

Outcome Get(const std::string& host, uint16_t port, const std::string& path, bool tls = false,
            HttpMethod method = HttpMethod::kGet, const std::unordered_map<std::string, std::string>& headers = {}) {
  RawHttp h(30);
  Outcome o;
  Attach(h, o);
  h.host = host;
  h.port = port;
  h.path = path;
  h.tls = tls;
  h.method = method;
  h.requestHeaders = headers;
  h.Perform();
  return o;
}

std::string Header(const Outcome& o, const std::string& name) {
  auto it = o.headers.find(name);
  return it == o.headers.end() ? "" : it->second;
}

std::string TestText(size_t bytes) {
  std::string s;
  for (size_t i = 0; s.size() < bytes; ++i) s += "line " + std::to_string(i) + " of the served text\n";
  s.resize(bytes);
  return s;
}

// gzip data of text, as a server sends a gzip-encoded body.
std::string Gzip(const std::string& text) {
  z_stream zs{};
  std::string out;
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
  out.resize(deflateBound(&zs, static_cast<uLong>(text.size())));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// ---- Request text --------------------------------------------------------

TEST(RawHttpRequestText, HeadersBodyAndMethodWords) {
  RawHttp h(30);
  h.host = "example.test";
  h.path = "/a?b=1";
  EXPECT_EQ(h.BuildRequestText(), "GET /a?b=1 HTTP/1.1\r\nHost: example.test\r\nConnection: keep-alive\r\n\r\n");

  h.method = HttpMethod::kPost;
  h.port = 8089;
  h.requestBody = {'a', 'b', 'c'};
  EXPECT_EQ(h.BuildRequestText(),
            "POST /a?b=1 HTTP/1.1\r\nHost: example.test:8089\r\nConnection: keep-alive\r\n"
            "Content-Length: 3\r\n\r\nabc");

  // The caller's own Connection and Content-Length are not doubled; a
  // lower-case "connection" is just another header.
  h.requestHeaders = {{"Connection", "close"}, {"Content-Length", "3"}, {"Host", "h"}};
  const std::string text = h.BuildRequestText();
  EXPECT_EQ(text.find("keep-alive"), std::string::npos);
  EXPECT_EQ(text.find("Content-Length"), text.rfind("Content-Length"));
  EXPECT_EQ(text.find("Host"), text.rfind("Host"));
  h.requestHeaders = {{"connection", "close"}};
  EXPECT_NE(h.BuildRequestText().find("Connection: keep-alive\r\n"), std::string::npos);

  const struct {
    HttpMethod method;
    const char* word;
  } words[] = {{HttpMethod::kHead, "HEAD "},       {HttpMethod::kPut, "PUT "},     {HttpMethod::kDelete, "DELETE "},
               {HttpMethod::kOptions, "OPTIONS "}, {HttpMethod::kPatch, "PATCH "}, {static_cast<HttpMethod>(9), " /a"}};
  for (const auto& w : words) {
    h.method = w.method;
    EXPECT_EQ(h.BuildRequestText().rfind(w.word, 0), 0u) << w.word;
  }
}

// A server behind a name-based proxy is told the port it was asked on,
// unless the scheme implies it.
TEST(RawHttpRequestText, HostCarriesThePortUnlessItIsTheSchemesDefault) {
  const struct {
    const char* host;
    uint16_t port;
    bool tls;
    const char* value;
  } cases[] = {
      {"ships.example", 80, false, "ships.example"},
      {"ships.example", 443, true, "ships.example"},
      {"127.0.0.1", 18080, false, "127.0.0.1:18080"},
      {"ships.example", 443, false, "ships.example:443"},
      {"ships.example", 80, true, "ships.example:80"},
      {"::1", 80, false, "[::1]"},
      {"::1", 8443, true, "[::1]:8443"},
      {"fe80::1", 443, true, "[fe80::1]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostHeaderValue(c.host, c.port, c.tls), c.value) << c.value;
    RawHttp h(30);
    h.host = c.host;
    h.port = c.port;
    h.tls = c.tls;
    EXPECT_NE(h.BuildRequestText().find(std::string("\r\nHost: ") + c.value + "\r\n"), std::string::npos) << c.value;
  }
}

TEST(RawHttpRequestText, LineBreakInPathFailsWithoutSending) {
  ScriptedServer server([](int, int) {});
  RawHttp h(30);
  Outcome o;
  Attach(h, o);
  h.port = server.port();
  h.path = "/x HTTP/1.1\r\nX-Injected: 1\r\n";
  h.Perform();
  EXPECT_EQ(o.errors, 1);
  EXPECT_EQ(o.completes, 0);
  EXPECT_EQ(server.connections(), 0);
}

// ---- Against a real nginx -------------------------------------------------

class RawHttpNginx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestCertificates::Get().Install();
    nginx_ = new Nginx();
    nginx_->Serve("page.txt", TestText(20000));
    nginx_->Serve("empty.txt", "");
  }
  static void TearDownTestSuite() {
    delete nginx_;
    nginx_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(TestCertificates::Get().ok);
    ASSERT_TRUE(nginx_->ok) << nginx_->ErrorLog();
  }
  static Nginx* nginx_;
};
Nginx* RawHttpNginx::nginx_ = nullptr;

TEST_F(RawHttpNginx, GetsFileAndReusesTheParkedConnection) {
  const uint16_t port = nginx_->plainPort;
  const Outcome first = Get("127.0.0.1", port, "/page.txt");
  ASSERT_EQ(first.completes, 1);
  EXPECT_EQ(first.errors, 0);
  EXPECT_EQ(first.headerCalls, 1);
  EXPECT_EQ(first.body, TestText(20000));
  EXPECT_EQ(ConnPool::Instance().ParkedCount("127.0.0.1", port), 1u);

  RawHttp h(30);
  Outcome second;
  Attach(h, second);
  h.port = port;
  h.path = "/page.txt";
  h.Perform();
  ASSERT_EQ(second.completes, 1);
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.contentLength, 20000);
  EXPECT_EQ(Header(second, "X-Conn"), Header(first, "X-Conn"));
  EXPECT_EQ(ConnPool::Instance().ParkedCount("127.0.0.1", port), 1u);

  const Outcome missing = Get("127.0.0.1", port, "/missing.txt");
  EXPECT_EQ(missing.completes, 1);  // any status is reported as it is
  EXPECT_EQ(Header(missing, "X-Conn"), Header(first, "X-Conn"));
}

TEST_F(RawHttpNginx, HeadCompletesAtTheHeaders) {
  RawHttp h(30);
  Outcome o;
  Attach(h, o);
  h.port = nginx_->plainPort;
  h.path = "/page.txt";
  h.method = HttpMethod::kHead;
  h.Perform();
  EXPECT_EQ(o.completes, 1);
  EXPECT_EQ(o.bodyCalls, 0);
  EXPECT_EQ(h.contentLength, 20000);
  // The connection is still good for the next request.
  const Outcome next = Get("127.0.0.1", nginx_->plainPort, "/page.txt");
  EXPECT_EQ(next.body.size(), 20000u);
  EXPECT_EQ(Header(next, "X-Conn"), Header(o, "X-Conn"));
}

TEST_F(RawHttpNginx, ZeroLengthBodyCompletesWithoutBodyCalls) {
  RawHttp h(30);
  Outcome o;
  Attach(h, o);
  h.port = nginx_->plainPort;
  h.path = "/empty.txt";
  h.Perform();
  EXPECT_EQ(o.completes, 1);
  EXPECT_EQ(o.bodyCalls, 0);
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.contentLength, 0);
}

TEST_F(RawHttpNginx, ChunkedGzipBodyArrivesDechunkedAndInflated) {
  RawHttp h(30);
  Outcome o;
  Attach(h, o);
  h.port = nginx_->plainPort;
  h.path = "/page.txt";
  h.requestHeaders = {{"Accept-Encoding", "gzip"}};
  h.Perform();
  ASSERT_EQ(o.completes, 1);
  EXPECT_EQ(Header(o, "Transfer-Encoding"), "chunked");
  EXPECT_EQ(Header(o, "Content-Encoding"), "gzip");
  EXPECT_EQ(h.contentLength, -1);
  EXPECT_EQ(o.body, TestText(20000));
}

TEST_F(RawHttpNginx, TlsRequestsVerifyAndReuseTheSession) {
  for (const char* host : {"localhost", "127.0.0.1"}) {
    const Outcome first = Get(host, nginx_->tlsPort, "/page.txt", true);
    ASSERT_EQ(first.completes, 1) << host;
    EXPECT_EQ(first.body, TestText(20000));
    const Outcome second =
        Get(host, nginx_->tlsPort, "/page.txt", true, HttpMethod::kGet, {{"Accept-Encoding", "gzip"}});
    ASSERT_EQ(second.completes, 1) << host;
    EXPECT_EQ(second.body, TestText(20000));
    EXPECT_EQ(Header(second, "X-Conn"), Header(first, "X-Conn")) << host;
  }
}

TEST_F(RawHttpNginx, CertificateForAnotherHostIsRefused) {
  const Outcome wrongName = Get("localhost", nginx_->wrongTlsPort, "/page.txt", true);
  EXPECT_EQ(wrongName.errors, 1);
  EXPECT_EQ(wrongName.failure.rfind("certificate not trusted: ", 0), 0u) << wrongName.failure;
  EXPECT_EQ(wrongName.completes, 0);
  EXPECT_TRUE(wrongName.body.empty());
  EXPECT_EQ(ConnPool::Instance().ParkedCount("localhost", nginx_->wrongTlsPort), 0u);
}

// ---- Against scripted servers ----------------------------------------------

TEST(RawHttpScripted, BodyEndingAtCloseCompletes) {
  ScriptedServer server([](int fd, int) {
    ReceivedRequest r;
    if (!ReadRequest(fd, r)) return;
    SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the ");
    SendAll(fd, "end of the stream");
  });
  const Outcome o = Get("127.0.0.1", server.port(), "/");
  EXPECT_EQ(o.completes, 1);
  EXPECT_EQ(o.errors, 0);
  EXPECT_EQ(o.body, "until the end of the stream");
  EXPECT_EQ(ConnPool::Instance().ParkedCount("127.0.0.1", server.port()), 0u);
}

TEST(RawHttpScripted, ChunkedBodyIsDechunkedAndCompletesAtLastChunk) {
  ScriptedServer server([&server](int fd, int) {
    ReceivedRequest r;
    if (!ReadRequest(fd, r)) return;
    SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
    SendAll(fd, "6\r\n world\r\n0\r\n\r\n");
    // The connection stays open: completion must not wait for a close.
    http_test::HoldUntilClosed(fd, server);
  });
  const Outcome o = Get("127.0.0.1", server.port(), "/");
  EXPECT_EQ(o.completes, 1);
  EXPECT_EQ(o.body, "hello world");
}

TEST(RawHttpScripted, ServerClosingIdleConnectionsIsDetectedByTheProbe) {
  ScriptedServer server([](int fd, int) {
    ReceivedRequest r;
    if (!ReadRequest(fd, r)) return;
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });  // the connection is closed right after each response
  EXPECT_EQ(Get("127.0.0.1", server.port(), "/").completes, 1);
  ASSERT_TRUE(http_test::WaitUntil([&] { return server.Idle(); }));
  const Outcome second = Get("127.0.0.1", server.port(), "/");
  EXPECT_EQ(second.completes, 1);
  EXPECT_EQ(second.errors, 0);
  EXPECT_EQ(second.body, "ok");
  EXPECT_EQ(server.connections(), 2);
}

TEST(RawHttpScripted, DroppedKeptAliveConnectionIsResentOnceOnANewOne) {
  ScriptedServer server([](int fd, int index) {
    ReceivedRequest r;
    if (!ReadRequest(fd, r)) return;
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none");
    // The first connection takes the second request and drops it unanswered.
    if (index == 0) ReadRequest(fd, r);
  });
  EXPECT_EQ(Get("127.0.0.1", server.port(), "/").body, "one");
  const Outcome second = Get("127.0.0.1", server.port(), "/");
  EXPECT_EQ(second.completes, 1);
  EXPECT_EQ(second.errors, 0);
  EXPECT_EQ(second.body, "one");
  EXPECT_EQ(server.connections(), 2);
}

TEST(RawHttpScripted, ServerThatNeverAnswersFailsAfterOneResend) {
  ScriptedServer server([](int fd, int) {
    ReceivedRequest r;
    ReadRequest(fd, r);
  });
  const Outcome o = Get("127.0.0.1", server.port(), "/");
  EXPECT_EQ(o.errors, 1);
  EXPECT_EQ(o.completes, 0);
  EXPECT_EQ(server.connections(), 2);
}

TEST(RawHttpScripted, PartialResponseIsNotResent) {
  ScriptedServer server([](int fd, int) {
    ReceivedRequest r;
    if (!ReadRequest(fd, r)) return;
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf");
  });
  const Outcome o = Get("127.0.0.1", server.port(), "/");
  EXPECT_EQ(o.errors, 1);
  EXPECT_EQ(o.completes, 0);
  EXPECT_EQ(o.body, "half");
  EXPECT_EQ(server.connections(), 1);
}

TEST(RawHttpScripted, MalformedResponseFails) {
  ScriptedServer server([](int fd, int) {
    ReceivedRequest r;
    if (!ReadRequest(fd, r)) return;
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n");
    http_test::WaitUntil([] { return false; }, 200);
  });
  const Outcome o = Get("127.0.0.1", server.port(), "/");
  EXPECT_EQ(o.errors, 1);
  EXPECT_EQ(o.completes, 0);
}

// A gzip-encoded body reaches the caller inflated, whatever pieces it comes
// in, with the inflated length as its content length; a damaged or cut-short
// stream fails the request.
TEST(RawHttpScripted, GzipEncodedBodiesArriveInflated) {
  const std::string text = TestText(50000);
  const std::string packed = Gzip(text);
  std::string damaged = packed;
  damaged[packed.size() / 2] = static_cast<char>(damaged[packed.size() / 2] ^ 0x55);
  const struct {
    const char* name;
    std::string encoding;
    std::string body;
    bool ok;
    std::string delivered;
  } cases[] = {
      {"gzip", "gzip", packed, true, text},
      {"gzip named in capitals", " GZIP", packed, true, text},
      {"identity", "identity", "as it is", true, "as it is"},
      {"damaged", "gzip", damaged, false, ""},
      {"cut short", "gzip", packed.substr(0, packed.size() - 9), false, ""},
      {"bytes after the stream", "gzip", packed + "xyz", false, ""},
      {"empty", "gzip", "", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server([&c](int fd, int) {
      ReceivedRequest r;
      if (!ReadRequest(fd, r)) return;
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Encoding:" + c.encoding +
                               "\r\nConnection: close\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n";
      const size_t half = c.body.size() / 3;
      SendAll(fd, head + c.body.substr(0, half));
      SendAll(fd, c.body.substr(half));
    });
    RawHttp h(30);
    Outcome o;
    Attach(h, o, false);
    h.port = server.port();
    h.Perform();
    EXPECT_EQ(o.completes, c.ok ? 1 : 0);
    EXPECT_EQ(o.errors, c.ok ? 0 : 1);
    if (c.ok) {
      EXPECT_EQ(o.body, c.delivered);
      EXPECT_EQ(h.contentLength, static_cast<int32_t>(c.delivered.size()));
    }
  }
}

// A reply longer than the request can take is refused while it arrives:
// the caller is never handed a byte beyond the bound, and the connection is
// closed under the server's feet, long before it has sent everything.
TEST(RawHttpScripted, AReplyBeyondTheBoundIsRefusedWhileItArrives) {
  constexpr uint64_t kBound = 64 << 10;
  const std::string big(32u << 20, 'x');
  const std::string bombText = TestText(4u << 20);
  const struct {
    const char* name;
    std::string head;
    std::string body;
    bool refused;
  } cases[] = {
      {"announced", "Content-Length: " + std::to_string(big.size()), big, true},
      {"chunked", "Transfer-Encoding: chunked", "", true},
      {"until the close", "Connection: close", big, true},
      {"gzip inflating past it", "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(Gzip(bombText).size()),
       Gzip(bombText), true},
      {"exactly the bound", "Content-Length: " + std::to_string(kBound), std::string(kBound, 'y'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> sentAll{false};
    ScriptedServer server([&c, &big, &sentAll](int fd, int) {
      ReceivedRequest r;
      if (!ReadRequest(fd, r)) return;
      bool ok = SendAll(fd, "HTTP/1.1 200 OK\r\n" + c.head + "\r\n\r\n");
      if (c.head.find("chunked") != std::string::npos) {
        const std::string chunk = "10000\r\n" + big.substr(0, 65536) + "\r\n";
        for (size_t sent = 0; ok && sent < big.size(); sent += 65536) ok = SendAll(fd, chunk);
        ok = ok && SendAll(fd, "0\r\n\r\n");
      } else {
        ok = ok && SendAll(fd, c.body);
      }
      sentAll = ok;
    });
    RawHttp h(30);
    Outcome o;
    Attach(h, o, false);
    h.port = server.port();
    h.maxBodyBytes = kBound;
    h.Perform();
    EXPECT_LE(o.body.size(), kBound);
    ASSERT_TRUE(http_test::WaitUntil([&] { return server.Idle(); }));
    if (c.refused) {
      EXPECT_EQ(o.errors, 1);
      EXPECT_EQ(o.failure, "reply of more than 64 KiB refused");
      EXPECT_EQ(h.status, 200) << "the server answered: the refusal is no failure to reach it";
      if (c.head.find("gzip") == std::string::npos) {
        EXPECT_FALSE(sentAll.load()) << "refused only once all had come";
      }
    } else {
      EXPECT_EQ(o.completes, 1);
      EXPECT_EQ(o.body.size(), kBound);
    }
  }
  EXPECT_EQ(BodyLimitFailure(1u << 20), "reply of more than 1 MiB refused");
  EXPECT_EQ(BodyLimitFailure(1000), "reply of more than 1000 bytes refused");
}

TEST(RawHttpScripted, RefusedConnectionFails) {
  const Outcome o = Get("127.0.0.1", http_test::FreeLoopbackPort(), "/");
  EXPECT_EQ(o.errors, 1);
  EXPECT_EQ(o.failure, "cannot connect: Connection refused");
  EXPECT_EQ(o.completes, 0);
  // A name that cannot exist fails before any connection.
  EXPECT_EQ(Get("no-such-host.invalid", 80, "/").failure, "unknown host");
}

TEST(RawHttpScripted, PostSendsTheBody) {
  std::string received;
  ScriptedServer server([&received](int fd, int) {
    ReceivedRequest r;
    if (!ReadRequest(fd, r)) return;
    received = r.body;
    SendAll(fd, "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
  });
  RawHttp h(30);
  Outcome o;
  Attach(h, o);
  h.port = server.port();
  h.method = HttpMethod::kPost;
  const std::string body = TestText(5000);  // several send windows
  h.requestBody.assign(body.begin(), body.end());
  h.Perform();
  EXPECT_EQ(o.completes, 1);
  EXPECT_EQ(h.status, 201);
  EXPECT_EQ(received, body);
}

TEST(RawHttpScripted, CancelWhileServerIsSilentEndsPromptly) {
  ScriptedServer server([](int fd, int) {
    ReceivedRequest r;
    ReadRequest(fd, r, 20000);
    ReadRequest(fd, r, 20000);
  });
  RawHttp h(30);
  Outcome o;
  Attach(h, o);
  h.port = server.port();
  std::thread worker([&h] { h.Perform(); });
  ASSERT_TRUE(http_test::WaitUntil([&] { return server.connections() == 1; }));
  const auto cancelledAt = std::chrono::steady_clock::now();
  h.cancel.store(true);
  worker.join();
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cancelledAt).count();
  EXPECT_EQ(o.errors, 1);
  EXPECT_EQ(o.completes, 0);
  EXPECT_LT(tookMs, 1000);
}

TEST(RawHttpScripted, CancelledBeforePerformSendsNothing) {
  ScriptedServer server([](int, int) {});
  RawHttp h(30);
  Outcome o;
  Attach(h, o);
  h.port = server.port();
  h.cancel.store(true);
  h.Perform();
  EXPECT_EQ(o.errors, 1);
  EXPECT_EQ(server.connections(), 0);
}

TEST(RawHttpScripted, SilenceBeyondTheTimeOutFails) {
  ScopedManualClock clock;
  ScriptedServer server([&server](int fd, int) { http_test::HoldUntilClosed(fd, server); });
  RawHttp h(5);
  std::atomic<int> errors{0};
  std::string failure;  // written before errors counts it
  h.OnError = [&errors, &failure](HttpCli& cli) {
    failure = cli.failure;
    ++errors;
  };
  h.port = server.port();
  std::thread worker([&h] { h.Perform(); });
  ASSERT_TRUE(http_test::WaitUntil([&] { return server.connections() == 1; }));
  clock.AdvanceMs(4000);
  EXPECT_FALSE(http_test::WaitUntil([&] { return errors.load() != 0; }, 100));
  // The worker may take its start time a little after the connection shows up,
  // so move the clock on in steps until it gives up (bounded).
  for (int step = 0; step < 60 && errors.load() == 0; ++step) {
    clock.AdvanceMs(1000);
    http_test::WaitUntil([&] { return errors.load() != 0; }, 50);
  }
  worker.join();
  EXPECT_EQ(errors.load(), 1);
  EXPECT_EQ(failure, "nothing received for 5 s");
}

// ---- Against servers that misbehave ----------------------------------------

// What the program's clock read when a request ended, with how it ended.
struct Ended {
  std::atomic<bool> done{false};
  int64_t atMs = 0;  // written before done
  bool completed = false;
  std::string failure;
};

void Watch(RawHttp& h, Ended& e) {
  h.OnComplete = [&e](HttpCli&) {
    e.atMs = GetClock().SteadyMs();
    e.completed = true;
    e.done = true;
  };
  h.OnError = [&e](HttpCli& cli) {
    e.atMs = GetClock().SteadyMs();
    e.failure = cli.failure;
    e.done = true;
  };
}

// Moves the program's clock on a second at a time until the request ends
// (at most maxS seconds); a trickle of the server's sends a byte in each.
void RunClockUntilEnded(ScopedManualClock& clock, const Ended& e, int maxS,
                        const http_test::MisbehavingServer* server = nullptr) {
  http_test::RunClockWithTrickles(
      server, [&clock] { clock.AdvanceMs(1000); }, [&e] { return e.done.load(); }, maxS);
  http_test::WaitUntil([&] { return e.done.load(); });
}

// Every kind of request is made by this one client: each way a server can
// fail ends the request by its whole deadline, with a failure that says why,
// and leaves no connection open. A trickle of 3000 announced bytes is given
// 22 s (20 s and a second a KiB); a server that takes the request and says
// nothing, 20 s (its idle limit here is longer); garbage and an error status
// end at once.
TEST(RawHttpMisbehaving, EachMisbehaviourEndsByTheDeadlineSayingWhy) {
  using http_test::Misbehaviour;
  constexpr HttpDeadline kDeadline{20, 120};
  const struct {
    Misbehaviour misbehaviour;
    bool completes;
    int32_t status;
    std::string failureStart;
    std::string failureEnd;
    bool stalled;
    int64_t endsAfterS;  // at the earliest; 0: at once
  } cases[] = {
      {Misbehaviour::kTrickleAfterHeader, false, 200, "reply not complete within 22 s (", " of 3000 bytes)", true, 22},
      {Misbehaviour::kAcceptAndSilent, false, -1, "no reply within 20 s", "", true, 20},
      {Misbehaviour::kGarbage, false, -1, "reply is not well-formed HTTP", "", false, 0},
      {Misbehaviour::kErrorStatus, true, 500, "", "", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(http_test::MisbehaviourName(c.misbehaviour));
    ScopedManualClock clock;
    http_test::MisbehavingServer server(c.misbehaviour, std::string(3000, 'b'), 5);
    RawHttp h(30);
    h.port = server.port();
    h.deadline = kDeadline;
    Ended e;
    Watch(h, e);
    const int64_t startMs = GetClock().SteadyMs();
    std::thread worker([&h] { h.Perform(); });
    EXPECT_TRUE(http_test::WaitUntil([&] { return server.requests() == 1 || e.done.load(); }));
    if (c.endsAfterS == 0) {
      EXPECT_TRUE(http_test::WaitUntil([&] { return e.done.load(); }));
    }
    RunClockUntilEnded(clock, e, 60, &server);
    worker.join();
    ASSERT_TRUE(e.done.load());
    EXPECT_EQ(e.completed, c.completes);
    EXPECT_EQ(h.status, c.status);
    EXPECT_EQ(h.stalled, c.stalled);
    EXPECT_EQ(e.failure.substr(0, c.failureStart.size()), c.failureStart) << e.failure;
    EXPECT_TRUE(e.failure.ends_with(c.failureEnd)) << e.failure;
    EXPECT_GE(e.atMs - startMs, c.endsAfterS * 1000);
    EXPECT_LE(e.atMs - startMs, c.endsAfterS * 1000 + 3000) << "ended by its deadline";
    // The client hung up: the server's trickle or silence ends with it.
    EXPECT_TRUE(http_test::WaitUntil([&] { return server.Idle() || c.completes; }));
  }
}

// A reply announcing no length is given time by what it brings: one that
// trickles still stalls soon after 20 s; the most a deadline grants is
// its longest, however long the reply announces.
TEST(RawHttpMisbehaving, TheDeadlineFitsWhatTheReplyAnnouncesOrBrings) {
  constexpr HttpDeadline kDeadline{20, 120};
  EXPECT_EQ(kDeadline.AllowedS(0), 20u);
  EXPECT_EQ(kDeadline.AllowedS(3000), 22u);
  EXPECT_EQ(kDeadline.AllowedS(uint64_t{8} << 20), 120u);
  EXPECT_EQ((HttpDeadline{}).AllowedS(1u << 30), 0u) << "no deadline";

  ScopedManualClock clock;
  ScriptedServer server([&server](int fd, int) {
    ReceivedRequest r;
    if (!ReadRequest(fd, r)) return;
    if (!SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
    while (!server.stopping() && SendAll(fd, "1\r\nc\r\n")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  RawHttp h(30);
  h.port = server.port();
  h.deadline = kDeadline;
  Ended e;
  Watch(h, e);
  const int64_t startMs = GetClock().SteadyMs();
  std::thread worker([&h] { h.Perform(); });
  EXPECT_TRUE(http_test::WaitUntil([&] { return server.connections() == 1; }));
  RunClockUntilEnded(clock, e, 60);
  worker.join();
  EXPECT_TRUE(h.stalled);
  EXPECT_TRUE(e.failure.starts_with("reply not complete within 20 s (")) << e.failure;
  EXPECT_TRUE(e.failure.ends_with(" bytes)")) << e.failure;
  EXPECT_LE(e.atMs - startMs, 22000);
}

// A reply below the link's floor cannot finish in time long before its
// deadline: a tile of 60 000 bytes trickling a byte a second would be given
// 78 s, but is given up once a window of its idle limit (15 s) has passed
// since its first byte, as a stall that says its pace. A reply late to
// start is the idle limit's matter: once it moves, it completes.
TEST(RawHttpMisbehaving, AReplyBelowTheFloorIsGivenUpAfterOneWindow) {
  {
    ScopedManualClock clock;
    http_test::MisbehavingServer server(http_test::Misbehaviour::kTrickleAfterHeader, std::string(60000, 'b'), 5);
    RawHttp h(15);
    h.port = server.port();
    h.deadline = HttpDeadline{20, 120};
    Ended e;
    Watch(h, e);
    const int64_t startMs = GetClock().SteadyMs();
    std::thread worker([&h] { h.Perform(); });
    EXPECT_TRUE(http_test::WaitUntil([&] { return server.requests() == 1; }));
    RunClockUntilEnded(clock, e, 120, &server);
    worker.join();
    EXPECT_TRUE(h.stalled);
    EXPECT_EQ(h.status, 200);
    EXPECT_TRUE(e.failure.starts_with("reply slower than 1 KiB/s for 15 s (")) << e.failure;
    EXPECT_TRUE(e.failure.ends_with(" of 60000 bytes)")) << e.failure;
    EXPECT_GE(e.atMs - startMs, 15000);
    EXPECT_LE(e.atMs - startMs, 17000) << "a window after its first byte";
    EXPECT_TRUE(http_test::WaitUntil([&] { return server.Idle(); })) << "the connection was closed";
  }
  ScopedManualClock clock;
  const int64_t startMs = GetClock().SteadyMs();
  const std::string body(60000, 'c');
  ScriptedServer server([&](int fd, int) {
    ReceivedRequest r;
    if (!ReadRequest(fd, r)) return;
    // Silent for 12 s of the program's clock, within the idle limit.
    while (!server.stopping() && GetClock().SteadyMs() - startMs < 12000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 60000\r\n\r\n" + body);
  });
  RawHttp h(15);
  h.port = server.port();
  h.deadline = HttpDeadline{90, 120};
  Ended e;
  Watch(h, e);
  std::thread worker([&h] { h.Perform(); });
  EXPECT_TRUE(http_test::WaitUntil([&] { return server.connections() == 1; }));
  RunClockUntilEnded(clock, e, 60);
  worker.join();
  EXPECT_TRUE(e.completed) << e.failure;
  EXPECT_FALSE(h.stalled);
}

// A reply that brings part of its body and falls silent stalls, with or
// without a deadline, and says how far it got in the same words: silence
// for the idle limit, never a pace or a server not reached. With a
// deadline whose pace window is the idle limit, both end at the same
// second: the silence is the truer word. Eight rounds each.
TEST(RawHttpMisbehaving, AReplyThatFallsSilentStallsSayingHowFarItGot) {
  const struct {
    const char* name;
    HttpDeadline deadline;
  } cases[] = {{"no deadline", HttpDeadline{}}, {"a deadline, paced over the idle limit", HttpDeadline{45, 600}}};
  for (const auto& c : cases) {
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      ScopedManualClock clock;
      http_test::MisbehavingServer server(http_test::Misbehaviour::kPartThenSilent, std::string(4000, 'p'));
      RawHttp h(30);
      h.port = server.port();
      h.deadline = c.deadline;
      std::atomic<uint64_t> bodyBytes{0};
      h.OnBody = [&bodyBytes](HttpCli&, const uint8_t*, uint32_t n) { bodyBytes += n; };
      Ended e;
      Watch(h, e);
      const int64_t startMs = GetClock().SteadyMs();
      std::thread worker([&h] { h.Perform(); });
      ASSERT_TRUE(http_test::WaitUntil([&] { return bodyBytes.load() == 1018 || e.done.load(); }));
      clock.AdvanceMs(29000);
      EXPECT_FALSE(http_test::WaitUntil([&] { return e.done.load(); }, 100)) << "ended before the idle limit";
      RunClockUntilEnded(clock, e, 60);
      worker.join();
      EXPECT_FALSE(e.completed);
      EXPECT_TRUE(h.stalled);
      EXPECT_EQ(h.status, 200);
      EXPECT_EQ(e.failure, "nothing received for 30 s (1018 of 4000 bytes)");
      EXPECT_GE(e.atMs - startMs, 30000);
      EXPECT_LE(e.atMs - startMs, 33000) << "the idle limit after its last byte";
    }
  }
}

// The time the caller's body callback takes (its write held by a frozen
// disk) is not the server's: a reply that arrived at once completes however
// long the caller held it, where the deadline, the pace and the idle limit
// would each have ended it, had that time been counted.
TEST(RawHttpMisbehaving, TheCallersOwnWaitIsNotCountedAgainstTheServer) {
  ScopedManualClock clock;
  http_test::MisbehavingServer server(http_test::Misbehaviour::kWell, std::string(60000, 'w'));
  RawHttp h(30);
  h.port = server.port();
  h.deadline = HttpDeadline{45, 600};
  uint64_t bodyBytes = 0;
  h.OnBody = [&](HttpCli&, const uint8_t*, uint32_t n) {
    // Each of the first pieces waits 40 s on the disk.
    if (bodyBytes < 4096) clock.AdvanceMs(40000);
    bodyBytes += n;
  };
  Ended e;
  Watch(h, e);
  const int64_t startMs = GetClock().SteadyMs();
  h.Perform();
  EXPECT_TRUE(e.completed) << e.failure;
  EXPECT_FALSE(h.stalled);
  EXPECT_EQ(bodyBytes, 60000u);
  EXPECT_GE(e.atMs - startMs, 80000) << "the caller did hold the reply";
}

// A caller that reads only a whole body of known length has a 200 reply
// without one refused at its headers, whatever would follow (an endless
// chunked body, one ended by the close); an error status still completes,
// as does a reply that announces its length.
TEST(RawHttpScripted, AReplyWithoutItsLengthIsRefusedAtItsHeadersWhenOneIsRequired) {
  const struct {
    const char* name;
    std::string head;
    bool completes;
  } cases[] = {
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", false},
      {"until the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false},
      {"an error page, chunked", "HTTP/1.1 503 Busy\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbusy\r\n0\r\n\r\n", true},
      {"its length", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server([&c, &server](int fd, int) {
      ReceivedRequest r;
      if (!ReadRequest(fd, r) || !SendAll(fd, c.head)) return;
      const std::string chunk = "400\r\n" + std::string(1024, 'x') + "\r\n";
      if (c.completes) return;
      while (!server.stopping() && SendAll(fd, c.head.find("chunked") != std::string::npos ? chunk : "xxxx")) {
      }
    });
    RawHttp h(30);
    Outcome o;
    Attach(h, o, false);
    h.port = server.port();
    h.lengthRequired = true;
    h.Perform();
    EXPECT_EQ(o.completes, c.completes ? 1 : 0);
    if (!c.completes) {
      EXPECT_EQ(o.failure, "reply without a length");
      EXPECT_EQ(o.bodyCalls, 0) << "not a byte of its body is taken";
      EXPECT_EQ(h.status, 200);
    }
  }
}

// Cancelling a request whose reply trickles (its own flag, or that of the
// task it is made for) ends it within about a second, and says nothing of
// the server: the program gave it up.
TEST(RawHttpMisbehaving, CancellingATrickleEndsItPromptly) {
  for (const bool byParent : {false, true}) {
    SCOPED_TRACE(byParent ? "the parent's flag" : "its own flag");
    http_test::MisbehavingServer server(http_test::Misbehaviour::kTrickleAfterHeader, std::string(3000, 'b'), 50);
    RawHttp h(30);
    h.port = server.port();
    h.deadline = HttpDeadline{20, 120};
    std::atomic<bool> parent{false};
    h.parentCancel = &parent;
    Ended e;
    Watch(h, e);
    std::thread worker([&h] { h.Perform(); });
    EXPECT_TRUE(http_test::WaitUntil([&] { return server.trickledBytes() >= 2; }));
    const auto cancelledAt = std::chrono::steady_clock::now();
    (byParent ? parent : h.cancel).store(true);
    worker.join();
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cancelledAt).count();
    EXPECT_LT(tookMs, 1000);
    EXPECT_EQ(e.failure, "cancelled");
    EXPECT_FALSE(h.stalled);
    EXPECT_TRUE(h.Cancelled());
    EXPECT_TRUE(http_test::WaitUntil([&] { return server.Idle(); })) << "the connection was closed";
  }
}

// A name lookup that hangs holds the request no longer than its deadline:
// the wait for the lookup sees it.
TEST(RawHttpMisbehaving, AHangingNameLookupEndsAtTheDeadline) {
  ScopedManualClock clock;
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  DnsCache::Instance().SetLookupFunction([gate](NetAddress&, const std::string&) {
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate->open; });
    return false;
  });
  RawHttp h(30);
  h.host = "slow-resolver.example";
  h.deadline = HttpDeadline{3, 10};
  Ended e;
  Watch(h, e);
  std::thread worker([&h] { h.Perform(); });
  RunClockUntilEnded(clock, e, 30);
  worker.join();
  EXPECT_EQ(e.failure, "no connection within 3 s");
  EXPECT_FALSE(h.stalled) << "a server never reached does not stall";
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->open = true;
  }
  gate->cv.notify_all();
  EXPECT_TRUE(DnsCache::Instance().WaitLookupsIdle(5000));
  DnsCache::Instance().SetLookupFunction(nullptr);
  clock.AdvanceMs(3600 * 1000);
  DnsCache::Instance().Sweep();
}

}  // namespace
}  // namespace Velmar

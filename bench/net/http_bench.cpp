// The HTTP request path: keep-alive GETs against a loopback server, and the
// response parser alone.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/http_response_parser.h"
#include "net/raw_http.h"

namespace {

// Answers every request on every connection with one fixed response.
class KeepAliveServer {
 public:
  explicit KeepAliveServer(size_t bodyBytes)
      : response_("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n\r\n" +
                  std::string(bodyBytes, 'x')) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, so the kernel picks a free one at bind; getsockname
    // then writes it back into the same struct, where port_ is read from.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listenFd_, 16);
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The thread starts last, because Accept uses listenFd_ as soon as it runs.
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~KeepAliveServer() {
    stop_ = true;
    // The acceptor is joined first because it is the thread that appends to connections_; once it
    // has ended, the vector can be walked without a lock. The 20 ms poll timeouts let idle threads
    // notice stop_.
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(listenFd_);
  }
  uint16_t port() const { return port_; }

 private:
  void Accept() {
    while (!stop_) {
      pollfd p{listenFd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) connections_.emplace_back([this, fd] { Serve(fd); });
    }
  }
  void Serve(int fd) {
    std::string pending;
    char buf[4096];
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      size_t end;
      // TCP keeps no message borders, so a request may arrive in pieces or several may come in one
      // read. Each blank line ends one request and earns one response; a partial tail stays in
      // pending for the next recv.
      while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
        pending.erase(0, end + 4);
        ::send(fd, response_.data(), response_.size(), MSG_NOSIGNAL);
      }
    }
    ::close(fd);
  }

  const std::string response_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

void BM_KeepAliveGet(benchmark::State& state) {
  KeepAliveServer server(static_cast<size_t>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    // The client object is built inside the loop, so its setup and teardown are timed with each
    // request.
    Velmar::RawHttp http(30);
    http.port = server.port();
    http.path = "/file";
    http.OnBody = [&bytes](Velmar::HttpCli&, const uint8_t*, uint32_t n) { bytes += n; };
    http.Perform();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(state.iterations());
}
// Wall time is used because much of a request is spent waiting for the server's threads, which the
// calling thread's CPU time would not show.
BENCHMARK(BM_KeepAliveGet)->Arg(1024)->Arg(64 * 1024)->UseRealTime();

void BM_ParseChunkedResponse(benchmark::State& state) {
  std::string response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nETag: \"abc\"\r\n\r\n";
  // Chunk sizes are hexadecimal: 400 is 1024 bytes. With its size line and line ends a chunk takes
  // 5 + 1024 + 2 = 1031 bytes.
  for (int i = 0; i < 64; ++i) response += "400\r\n" + std::string(1024, 'y') + "\r\n";
  response += "0\r\n\r\n";
  Velmar::RawHttp http(30);
  Velmar::HttpCli::HeaderMap headers;
  http.responseHeaders = &headers;
  size_t bytes = 0;
  http.OnBody = [&bytes](Velmar::HttpCli&, const uint8_t*, uint32_t n) { bytes += n; };
  Velmar::HttpResponseParser parser(http);
  const auto* data = reinterpret_cast<const uint8_t*>(response.data());
  for (auto _ : state) {
    parser.Reset();
    headers.clear();
    // Slices of 1024 bytes do not line up with the 1031-byte chunks, so size lines and line ends
    // fall at shifting places in the slices. The 66049 bytes make 65 calls, the last with 513
    // bytes.
    for (size_t at = 0; at < response.size(); at += 1024) {
      parser.Feed(data + at, std::min<size_t>(1024, response.size() - at));
    }
    benchmark::DoNotOptimize(parser.Complete());
  }
  // Counts the whole response, headers and chunk framing included, not the body alone.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * response.size()));
}
BENCHMARK(BM_ParseChunkedResponse);

}  // namespace

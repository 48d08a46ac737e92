#pragma once

// A loopback HTTP server that answers every request in one of the ways a
// remote service fails on a poor link, for the tests of what the program
// says about each: nothing listening, an error status, a page that is not
// what was asked, a reply that trickles and is then cut off, 200 MB (with
// or without its length announced), a reply cut short, and silence.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/http_test_peers.h"

namespace Velmar::http_test {

enum class Misbehaviour {
  kRefused,          // nothing listens on the port
  kErrorStatus,      // 500 Internal Server Error
  kGarbage,          // 200 with a maintenance page where a document or list belongs
  kTrickle,          // a few bytes of body, one every 200 ms, then the connection closes
  kHugeAnnounced,    // 200 MB with its Content-Length
  kHugeUnannounced,  // 200 MB ended only by the close
  kCut,              // a tenth of the announced body, then the connection closes
  kSilent,           // the request is read and never answered
};

class MisbehavingServer {
 public:
  static constexpr uint64_t kHugeBytes = uint64_t{200} << 20;
  static constexpr const char* kGarbagePage = "<html><body>down for maintenance</body></html>";

  explicit MisbehavingServer(Misbehaviour how) : how_(how) {
    if (how == Misbehaviour::kRefused) {
      port_ = FreeLoopbackPort();
      return;
    }
    server_ = std::make_unique<ScriptedServer>([this](int fd, int) { Serve(fd); });
    port_ = server_->port();
  }

  // The body a proper reply would have (1000 bytes of 'x' unless set): the
  // trickle and the cut send its beginning and announce its length. Set
  // before the first request.
  void SetBody(std::string body) { body_ = std::move(body); }

  uint16_t port() const { return port_; }
  // Requests read so far.
  int requests() const { return requests_.load(); }
  // Body bytes the peer took before it stopped reading (the huge replies).
  uint64_t bodyBytesSent() const { return bodyBytesSent_.load(); }

 private:
  bool Stopping() const { return server_->stopping(); }

  // Sends count bytes of 'x' in pieces until done, the peer stops or the
  // server does; adds what went to the tally.
  void SendFiller(int fd, uint64_t count) {
    const std::string piece(64 * 1024, 'x');
    uint64_t sent = 0;
    while (sent < count && !Stopping()) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), count - sent));
      if (!SendAll(fd, piece.substr(0, n))) return;
      sent += n;
      bodyBytesSent_ += n;
    }
  }

  static std::string Head(size_t contentLength) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(contentLength) + "\r\n";
  }

  void Serve(int fd) {
    ReceivedRequest request;
    if (!ReadRequest(fd, request)) return;
    ++requests_;
    const std::string close = "Connection: close\r\n";
    switch (how_) {
      case Misbehaviour::kRefused: break;
      case Misbehaviour::kErrorStatus:
        SendAll(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n" + close + "\r\nerror");
        break;
      case Misbehaviour::kGarbage:
        SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(std::string(kGarbagePage).size()) + "\r\n" +
                        close + "\r\n" + kGarbagePage);
        break;
      case Misbehaviour::kTrickle:
        if (!SendAll(fd, Head(body_.size()) + close + "\r\n")) return;
        for (size_t i = 0; i < 15 && i + 1 < body_.size() && !Stopping(); ++i) {
          if (!SendAll(fd, body_.substr(i, 1))) return;
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        break;
      case Misbehaviour::kHugeAnnounced:
        if (!SendAll(fd,
                     "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kHugeBytes) + "\r\n" + close + "\r\n")) {
          return;
        }
        SendFiller(fd, kHugeBytes);
        break;
      case Misbehaviour::kHugeUnannounced:
        if (!SendAll(fd, "HTTP/1.1 200 OK\r\n" + close + "\r\n")) return;
        SendFiller(fd, kHugeBytes);
        break;
      case Misbehaviour::kCut:
        SendAll(fd, Head(body_.size()) + close + "\r\n" + body_.substr(0, body_.size() / 10));
        break;
      case Misbehaviour::kSilent: HoldUntilClosed(fd, *server_); break;
    }
  }

  const Misbehaviour how_;
  uint16_t port_ = 0;
  std::string body_ = std::string(1000, 'x');
  std::atomic<int> requests_{0};
  std::atomic<uint64_t> bodyBytesSent_{0};
  std::unique_ptr<ScriptedServer> server_;  // last: its thread uses the members above
};

}  // namespace Velmar::http_test

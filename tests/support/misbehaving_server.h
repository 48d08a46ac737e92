#pragma once

// A loopback HTTP server that fails requests the way remote services fail on
// a poor link, for the tests of how the shared client bounds each failure and
// of what the program says about it: nothing listening, an error status, a
// redirect to itself, bytes that are no HTTP, a page that is not what was
// asked, a reply that
// trickles (for good, or for a moment before the link drops), 200 MB (with
// or without its length announced), an endless chunked reply, a gzip bomb
// (a megabyte that inflates to a gigabyte), a reply cut short, and silence.

#include <poll.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/http_test_peers.h"

namespace Velmar::http_test {

enum class Misbehaviour {
  kWell,                // 200 with the whole body at once
  kRefused,             // nothing listens on the port
  kErrorStatus,         // 500 with a short page
  kRedirect,            // 302 to the path asked, over and over
  kGarbage,             // bytes that are no HTTP response
  kWrongPage,           // 200 with a maintenance page where a document or list belongs
  kTrickleAfterHeader,  // a valid head with the body's length, then the body a byte every trickleMs
  kTrickleThenCut,      // a valid head, a few bytes of body 200 ms apart, then the connection closes
  kHugeAnnounced,       // 200 MB with its Content-Length
  kHugeUnannounced,     // 200 MB ended only by the close
  kEndlessChunked,      // a chunked body that never ends, as fast as it is read
  kGzipBomb,            // gzip-encoded, its compressed length announced: about 1 MB inflating to 1 GiB
  kCut,                 // a tenth of the announced body, then the connection closes
  kAcceptAndSilent,     // the connection taken and the request read, never an answer
  kPartThenSilent,      // a valid head with the body's length, its first kPartBytes at once, then silence
};

inline const char* MisbehaviourName(Misbehaviour m) {
  switch (m) {
    case Misbehaviour::kWell: return "well";
    case Misbehaviour::kRefused: return "refused";
    case Misbehaviour::kErrorStatus: return "error status";
    case Misbehaviour::kRedirect: return "redirect to itself";
    case Misbehaviour::kGarbage: return "garbage";
    case Misbehaviour::kWrongPage: return "wrong page";
    case Misbehaviour::kTrickleAfterHeader: return "trickle after a valid head";
    case Misbehaviour::kTrickleThenCut: return "trickle, then cut";
    case Misbehaviour::kHugeAnnounced: return "200 MB announced";
    case Misbehaviour::kHugeUnannounced: return "200 MB unannounced";
    case Misbehaviour::kEndlessChunked: return "endless chunked";
    case Misbehaviour::kGzipBomb: return "gzip bomb";
    case Misbehaviour::kCut: return "cut short";
    case Misbehaviour::kAcceptAndSilent: return "accept and never answer";
    case Misbehaviour::kPartThenSilent: return "part of the body, then silence";
  }
  return "";
}

// Each connection is served on a thread of its own. Every request is answered
// as `mode` says when it arrives; a trickle goes on as it began until the
// body is out, the client goes or the server stops, whatever the mode becomes
// meanwhile, as a link that has recovered still carries the replies already
// under way at their old pace. Well, error and redirect answers keep the
// connection alive; the other failures close it. kRefused holds a port that
// nothing listens on (and no other test can take) until AnswerWell listens on
// it (the mode cannot change from or to it otherwise).
class MisbehavingServer {
 public:
  static constexpr uint64_t kHugeBytes = uint64_t{200} << 20;
  static constexpr const char* kWrongPageText = "<html><body>down for maintenance</body></html>";
  // What kPartThenSilent sends of a body before it falls silent.
  static constexpr size_t kPartBytes = 1018;

  explicit MisbehavingServer(Misbehaviour initial, std::string body = std::string(3000, 'b'), int trickleMs = 1000)
      : mode(initial), trickleMs_(trickleMs), body_(std::move(body)) {
    if (initial == Misbehaviour::kRefused) {
      held_ = std::make_unique<HeldLoopbackPort>();
      port_ = held_->port();
      return;
    }
    Listen();
    port_ = server_->port();
  }
  ~MisbehavingServer() {
    // Connection threads end before the members they use go.
    stop_ = true;
    server_.reset();
  }
  MisbehavingServer(const MisbehavingServer&) = delete;
  MisbehavingServer& operator=(const MisbehavingServer&) = delete;

  // Replaces the body a proper reply has; the trickles and the cut send its
  // beginning and announce its length.
  void SetBody(std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = std::move(body);
  }

  // From now on every request is answered well; a server that refused
  // connections starts listening on its port.
  void AnswerWell() {
    mode = Misbehaviour::kWell;
    if (!server_) Listen();
  }

  uint16_t port() const { return port_; }
  // Requests read so far, and how many of them were answered well.
  int requests() const { return requests_.load(); }
  // Requests read so far for each path.
  std::map<std::string, int> RequestsByPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
  }
  int wellAnswers() const { return wellAnswers_.load(); }
  // Body bytes trickled so far, over all connections.
  int trickledBytes() const { return trickled_.load(); }
  // Body bytes the peer took of the huge replies before it stopped reading.
  uint64_t bodyBytesSent() const { return bodyBytesSent_.load(); }
  // The body bytes each reply still trickling has sent, by reply.
  std::map<int, int> Trickles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return trickles_;
  }
  // True once no connection is open.
  bool Idle() const { return server_ == nullptr || server_->Idle(); }

  std::atomic<Misbehaviour> mode;

 private:
  std::string Body() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return body_;
  }
  static std::string Head(uint64_t contentLength, bool close, const std::string& type = "") {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(contentLength) + "\r\n" +
           (type.empty() ? "" : "Content-Type: " + type + "\r\n") + (close ? "Connection: close\r\n" : "") + "\r\n";
  }

  void Listen() {
    const auto serve = [this](int fd, int) { Serve(fd); };
    if (held_) {
      server_ = std::make_unique<ScriptedServer>(serve, ScriptedServer::Serving::kConcurrently, *held_);
    } else {
      server_ = std::make_unique<ScriptedServer>(serve, ScriptedServer::Serving::kConcurrently);
    }
  }
  // The path of a request line "GET /path HTTP/1.1".
  static std::string PathOf(const std::string& head) {
    const size_t start = head.find(' ');
    if (start == std::string::npos) return "";
    const size_t end = head.find(' ', start + 1);
    return head.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
  }
  void Serve(int fd) {
    ReceivedRequest request;
    while (ReadRequest(fd, request, 60000, &stop_)) {
      const std::string path = PathOf(request.head);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++paths_[path];
      }
      ++requests_;
      if (!Answer(fd, mode.load(), path)) return;
    }
  }
  // Returns whether the connection may take another request.
  bool Answer(int fd, Misbehaviour m, const std::string& path) {
    const std::string body = Body();
    switch (m) {
      case Misbehaviour::kRefused: return false;
      case Misbehaviour::kWell: ++wellAnswers_; return SendAll(fd, Head(body.size(), false) + body);
      case Misbehaviour::kErrorStatus:
        return SendAll(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\nerror");
      case Misbehaviour::kRedirect:
        return SendAll(fd, "HTTP/1.1 302 Found\r\nLocation: " + path + "\r\nContent-Length: 0\r\n\r\n");
      case Misbehaviour::kGarbage: SendAll(fd, "\x16\x03\x01 no answer of HTTP at all \xff\r\n\r\n"); break;
      case Misbehaviour::kWrongPage:
        SendAll(fd, Head(std::string(kWrongPageText).size(), true, "text/html; charset=utf-8") + kWrongPageText);
        return false;
      case Misbehaviour::kTrickleAfterHeader: return Trickle(fd, body);
      case Misbehaviour::kTrickleThenCut:
        if (!SendAll(fd, Head(body.size(), true))) return false;
        for (size_t i = 0; i < 15 && i + 1 < body.size(); ++i) {
          if (!Pause(fd, 200) || !SendAll(fd, body.substr(i, 1))) return false;
        }
        return false;
      case Misbehaviour::kHugeAnnounced:
        if (SendAll(fd, Head(kHugeBytes, true))) SendFiller(fd, kHugeBytes);
        return false;
      case Misbehaviour::kHugeUnannounced:
        if (SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) SendFiller(fd, kHugeBytes);
        return false;
      case Misbehaviour::kEndlessChunked: SendEndlessChunks(fd); return false;
      case Misbehaviour::kGzipBomb: {
        const std::string& bomb = GzipBomb();
        if (SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) +
                            "\r\n\r\n")) {
          SendPieces(fd, bomb);
        }
        return false;
      }
      case Misbehaviour::kCut: SendAll(fd, Head(body.size(), true) + body.substr(0, body.size() / 10)); return false;
      case Misbehaviour::kAcceptAndSilent: break;
      case Misbehaviour::kPartThenSilent:
        if (!SendAll(fd, Head(body.size(), false) + body.substr(0, kPartBytes))) return false;
        break;
    }
    Pause(fd, -1);
    return false;
  }
  bool Trickle(int fd, const std::string& body) {
    if (!SendAll(fd, Head(body.size(), false))) return false;
    const int reply = ++replies_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      trickles_[reply] = 0;
    }
    bool whole = true;
    for (const char byte : body) {
      if (!Pause(fd, trickleMs_) || !SendAll(fd, std::string(1, byte))) {
        whole = false;
        break;
      }
      ++trickled_;
      std::lock_guard<std::mutex> lock(mutex_);
      ++trickles_[reply];
    }
    std::lock_guard<std::mutex> lock(mutex_);
    trickles_.erase(reply);
    return whole;
  }
  // Chunks of 'x' until the peer stops or the server does; adds what went to
  // the tally.
  void SendEndlessChunks(int fd) {
    if (!SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
    const std::string chunk = "10000\r\n" + std::string(64 * 1024, 'x') + "\r\n";
    while (!stop_.load() && SendAll(fd, chunk)) bodyBytesSent_ += 64 * 1024;
  }
  // Sends bytes in pieces until done, the peer stops or the server does;
  // adds what went to the tally.
  void SendPieces(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size() && !stop_.load(); at += 64 * 1024) {
      const std::string piece = bytes.substr(at, 64 * 1024);
      if (!SendAll(fd, piece)) return;
      bodyBytesSent_ += piece.size();
    }
  }
  // A gzip stream of zeros that inflates to 1 GiB (its end never comes: no
  // client takes that much): 16 MiB of zeros compressed once, its block
  // repeated 64 times.
  static const std::string& GzipBomb() {
    static const std::string bomb = [] {
      const std::string zeros(size_t{16} << 20, '\0');
      z_stream zs{};
      std::string out;
      if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return out;
      std::string piece(deflateBound(&zs, static_cast<uLong>(zeros.size())) + 64, '\0');
      const auto compress = [&] {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        zs.avail_in = static_cast<uInt>(zeros.size());
        zs.next_out = reinterpret_cast<Bytef*>(piece.data());
        zs.avail_out = static_cast<uInt>(piece.size());
        deflate(&zs, Z_FULL_FLUSH);  // each block stands alone, so it can repeat
        return piece.substr(0, piece.size() - zs.avail_out);
      };
      out = compress();  // the gzip header and the first block
      const std::string again = compress();
      deflateEnd(&zs);
      for (int i = 1; i < 64; ++i) out += again;
      return out;
    }();
    return bomb;
  }
  // Sends count bytes of 'x' in pieces until done, the peer stops or the
  // server does; adds what went to the tally.
  void SendFiller(int fd, uint64_t count) {
    const std::string piece(64 * 1024, 'x');
    uint64_t sent = 0;
    while (sent < count && !stop_.load()) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), count - sent));
      if (!SendAll(fd, piece.substr(0, n))) return;
      sent += n;
      bodyBytesSent_ += n;
    }
  }
  // Waits ms (-1: until the client or the server goes); false when the
  // client has gone or the server stops.
  bool Pause(int fd, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    while (!stop_.load() && (ms < 0 || std::chrono::steady_clock::now() < until)) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        char buf[1024];
        if (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) return false;
      }
    }
    return !stop_.load();
  }

  const int trickleMs_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> wellAnswers_{0};
  std::atomic<int> trickled_{0};
  std::atomic<int> replies_{0};
  std::atomic<uint64_t> bodyBytesSent_{0};
  mutable std::mutex mutex_;
  std::string body_;                        // mutex_
  std::map<int, int> trickles_;             // mutex_
  std::map<std::string, int> paths_;        // mutex_
  std::unique_ptr<HeldLoopbackPort> held_;  // kRefused's port, until AnswerWell listens on it
  std::unique_ptr<ScriptedServer> server_;  // last: its threads use the members above
};

// Runs a test's clock on a second at a time (tick) until done() holds or
// maxS seconds have passed. While replies of the server trickle, each second
// waits until every one of them has sent another byte, so that on the test's
// clock they trickle a byte a second however slowly the machine runs them;
// otherwise each second waits a little real time, for the client to see it.
inline void RunClockWithTrickles(const MisbehavingServer* server, const std::function<void()>& tick,
                                 const std::function<bool()>& done, int maxS) {
  for (int s = 0; s < maxS && !done(); ++s) {
    const std::map<int, int> before = server != nullptr ? server->Trickles() : std::map<int, int>{};
    if (before.empty()) {
      WaitUntil(done, 50);
    } else {
      WaitUntil(
          [&] {
            const std::map<int, int> now = server->Trickles();
            for (const auto& [reply, bytes] : before) {
              const auto it = now.find(reply);
              if (it != now.end() && it->second <= bytes) return done();
            }
            return true;
          },
          10000);
    }
    if (!done()) tick();
  }
}

}  // namespace Velmar::http_test

#pragma once

// A Redis peer on a free loopback port that misbehaves as the test says: it
// answers garbage, answers every command with an error, takes connections
// and answers nothing, trickles an endless answer a byte at a time, answers
// with a bulk string of 200 MB, or hangs up at once; or it answers well
// (AUTH, SUBSCRIBE, PING and GET of the keys it holds), except for the
// commands given an answer of the test's own (SetAnswer), which get those
// bytes instead. The behaviour is chosen for each connection when it is
// accepted, so a peer "comes back" for the connections made after SetMode;
// answers of the test's own apply from the next command on. Its own thread
// serves every connection; commands are read by the test's own parser.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/mutex.h"

namespace Velmar::test {

class FakeRedisPeer {
 public:
  enum class Mode { kWell, kGarbage, kError, kSilent, kTrickle, kHuge, kHangUp };

  static constexpr int64_t kHugeBulkBytes = 200 * 1000 * 1000;
  // The garbage: a web server's answer, as a mistyped port would give.
  static constexpr char kGarbage[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";

  // trickleMs: the pause between two trickled bytes.
  explicit FakeRedisPeer(Mode mode, int trickleMs = 100) : mode_(mode), trickleMs_(trickleMs) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listen_, 64) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(listen_);
      listen_ = -1;
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeRedisPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (const auto& c : connections_) ::close(c->fd);
    if (listen_ >= 0) ::close(listen_);
  }
  FakeRedisPeer(const FakeRedisPeer&) = delete;
  FakeRedisPeer& operator=(const FakeRedisPeer&) = delete;

  bool ok() const { return listen_ >= 0; }
  uint16_t port() const { return port_; }
  // Applies to the connections accepted from now on.
  void SetMode(Mode mode) {
    MutexLock lock(mutex_);
    mode_ = mode;
  }
  // The bytes that answer every command of that name (upper case) from
  // now on, in place of the well answer; an empty text restores it.
  void SetAnswer(const std::string& command, const std::string& answer) {
    MutexLock lock(mutex_);
    if (answer.empty()) {
      answers_.erase(command);
    } else {
      answers_[command] = answer;
    }
  }
  // What a well-answering GET of the key returns.
  void Set(const std::string& key, const std::string& value) {
    MutexLock lock(mutex_);
    values_[key] = value;
  }
  size_t Accepted() {
    MutexLock lock(mutex_);
    return accepted_;
  }
  // Commands of that name received so far, in any mode.
  size_t Commands(const std::string& name) {
    MutexLock lock(mutex_);
    const auto it = commands_.find(name);
    return it == commands_.end() ? 0 : it->second;
  }
  // True when no connection waits to be accepted, each one accepted has
  // had its first command answered (or is gone) and every answer is sent: a
  // test that moves the program clock waits for this, so that an answer the
  // peer is slow to give is not taken for one the client waits for in vain.
  bool Quiet() {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) return false;
    MutexLock lock(mutex_);
    return unsent_ == 0 && unanswered_ == 0;
  }
  // Bytes of trickled answers sent so far.
  size_t Trickled() {
    MutexLock lock(mutex_);
    return trickled_;
  }

 private:
  struct Connection {
    int fd = -1;
    Mode mode = Mode::kWell;
    std::string in;
    std::string out;  // to send, from outAt on
    size_t outAt = 0;
    size_t Pending() const { return out.size() - outAt; }
    bool answered = false;
    std::chrono::steady_clock::time_point nextTrickle{};
    int64_t hugeSent = 0;  // bytes of the huge bulk string queued
  };

  void Serve() {
    while (!stop_) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      for (const auto& c : connections_) {
        fds.push_back({c->fd, short(POLLIN | (c->Pending() == 0 ? 0 : POLLOUT)), 0});
      }
      ::poll(fds.data(), fds.size(), 20);
      if (fds[0].revents & POLLIN) Accept();
      for (size_t i = 1; i < fds.size(); ++i) {
        Connection& c = *connections_[i - 1];
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) Read(c);
        Trickle(c);
        Flush(c);
      }
      connections_.erase(
          std::remove_if(connections_.begin(), connections_.end(), [](const auto& c) { return c->fd < 0; }),
          connections_.end());
      size_t unsent = 0;
      size_t unanswered = 0;
      for (const auto& c : connections_) {
        unsent += c->Pending();
        if (!c->answered) ++unanswered;
      }
      MutexLock lock(mutex_);
      unsent_ = unsent;
      unanswered_ = unanswered;
    }
  }

  void Accept() {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    {
      MutexLock lock(mutex_);
      c->mode = mode_;
      ++accepted_;
    }
    if (c->mode == Mode::kHangUp) {
      ::close(fd);
      return;
    }
    connections_.push_back(std::move(c));
  }

  void Close(Connection& c) {
    ::close(c.fd);
    c.fd = -1;
  }

  void Read(Connection& c) {
    char buf[16384];
    const ssize_t n = ::recv(c.fd, buf, sizeof(buf), 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      Close(c);
      return;
    }
    if (n < 0) return;
    c.in.append(buf, size_t(n));
    std::vector<std::string> words;
    while (TakeCommand(c.in, words)) {
      {
        MutexLock lock(mutex_);
        ++commands_[words[0]];
      }
      Answer(c, words);
    }
  }

  // Takes one command (an array of bulk strings) from the front of `in`.
  static bool TakeCommand(std::string& in, std::vector<std::string>& words) {
    words.clear();
    size_t at = 0;
    const auto line = [&](char type, long& value) {
      const size_t end = in.find("\r\n", at);
      if (at >= in.size() || in[at] != type || end == std::string::npos) return false;
      value = std::strtol(in.c_str() + at + 1, nullptr, 10);
      at = end + 2;
      return true;
    };
    long count = 0;
    if (!line('*', count)) return false;
    for (long i = 0; i < count; ++i) {
      long length = 0;
      if (!line('$', length) || length < 0 || in.size() < at + size_t(length) + 2) return false;
      words.push_back(in.substr(at, size_t(length)));
      at += size_t(length) + 2;
    }
    in.erase(0, at);
    return !words.empty();
  }

  void Answer(Connection& c, const std::vector<std::string>& words) {
    const bool first = !c.answered;
    c.answered = true;
    switch (c.mode) {
      case Mode::kWell: c.out += WellAnswer(words); break;
      case Mode::kGarbage:
        if (first) c.out += kGarbage;
        break;
      case Mode::kError: c.out += "-ERR the peer refuses " + words[0] + "\r\n"; break;
      case Mode::kHuge:
        if (first) c.out += "$" + std::to_string(kHugeBulkBytes) + "\r\n";
        break;
      case Mode::kTrickle:
        if (first) c.out += "$100000\r\n" + std::string(100000, 'x') + "\r\n";
        break;
      case Mode::kSilent:
      case Mode::kHangUp: break;
    }
  }

  std::string WellAnswer(const std::vector<std::string>& words) {
    std::string command = words[0];
    std::transform(command.begin(), command.end(), command.begin(), [](unsigned char ch) { return std::toupper(ch); });
    {
      MutexLock lock(mutex_);
      const auto own = answers_.find(command);
      if (own != answers_.end()) return own->second;
    }
    if (command == "AUTH") return "+OK\r\n";
    if (command == "PING") return "+PONG\r\n";
    if (command == "SUBSCRIBE") {
      std::string out;
      for (size_t i = 1; i < words.size(); ++i) {
        out += "*3\r\n$9\r\nsubscribe\r\n$" + std::to_string(words[i].size()) + "\r\n" + words[i] +
               "\r\n:" + std::to_string(i) + "\r\n";
      }
      return out;
    }
    if (command == "GET" && words.size() == 2) {
      MutexLock lock(mutex_);
      const auto it = values_.find(words[1]);
      if (it == values_.end()) return "$-1\r\n";
      return "$" + std::to_string(it->second.size()) + "\r\n" + it->second + "\r\n";
    }
    return "-ERR unknown command '" + words[0] + "'\r\n";
  }

  // A trickled answer goes out one byte per pause; a huge one keeps coming
  // as fast as the client takes it, until it is all sent.
  void Trickle(Connection& c) {
    if (c.fd < 0 || !c.answered) return;
    if (c.mode == Mode::kHuge && c.Pending() < 65536 && c.hugeSent < kHugeBulkBytes) {
      const size_t more = size_t(std::min<int64_t>(65536, kHugeBulkBytes - c.hugeSent));
      c.out.append(more, 'h');
      c.hugeSent += int64_t(more);
    }
  }

  void Flush(Connection& c) {
    if (c.fd < 0 || c.Pending() == 0) return;
    size_t offer = c.Pending();
    if (c.mode == Mode::kTrickle) {
      const auto now = std::chrono::steady_clock::now();
      if (now < c.nextTrickle) return;
      c.nextTrickle = now + std::chrono::milliseconds(trickleMs_);
      offer = 1;
    }
    const ssize_t n = ::send(c.fd, c.out.data() + c.outAt, offer, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      Close(c);
      return;
    }
    // A long answer (megabytes) is not moved up after every send.
    c.outAt += size_t(n);
    if (c.outAt == c.out.size() || c.outAt >= (size_t{1} << 20)) {
      c.out.erase(0, c.outAt);
      c.outAt = 0;
    }
    if (c.mode == Mode::kTrickle) {
      MutexLock lock(mutex_);
      trickled_ += size_t(n);
    }
  }

  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::unique_ptr<Connection>> connections_;  // the peer's thread only
  Mutex mutex_;
  Mode mode_ GUARDED_BY(mutex_);
  const int trickleMs_;
  std::map<std::string, std::string> values_ GUARDED_BY(mutex_);
  std::map<std::string, std::string> answers_ GUARDED_BY(mutex_);
  size_t accepted_ GUARDED_BY(mutex_) = 0;
  size_t trickled_ GUARDED_BY(mutex_) = 0;
  size_t unsent_ GUARDED_BY(mutex_) = 0;      // bytes of answers not yet sent
  size_t unanswered_ GUARDED_BY(mutex_) = 0;  // connections without a command answered
  std::map<std::string, size_t> commands_ GUARDED_BY(mutex_);
};

}  // namespace Velmar::test

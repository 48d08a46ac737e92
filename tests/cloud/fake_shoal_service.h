#pragma once

// A small cloud data service on loopback for the manager tests and the
// benchmarks, built from the client's own message classes: it reads the
// requests a client sends, records them, and answers token, login, heartbeat,
// subscription and data requests from a scripted state. One connection at a
// time; a closed connection sends it back to accepting. ServeConnection
// serves a connection another server took, with a script of its own (the
// table of misbehaving peers).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloud/cache_records.h"
#include "cloud/shoal_replies.h"
#include "cloud/shoal_requests.h"
#include "cloud/vbe_array.h"
#include "cloud/vbe_slice.h"
#include "cloud/vbe_writer.h"
#include "core/mutex.h"

namespace Velmar::Shoal::test {

inline constexpr const char* kServiceToken = "TOKEN-0123456789";  // 16 characters
inline constexpr int64_t kServiceUserId = 77;

class FakeShoalService {
 public:
  // How the service answers the token and login requests.
  struct Script {
    int32_t tokenResult = 0;
    std::string token = kServiceToken;  // the token a token reply of result 0 carries
    int32_t loginResult = 0;
    bool tokenAnsweredByLogin = false;  // a login reply where the token reply belongs
    std::string afterLogin;             // bytes sent behind the login reply, in the same write
  };

  // Listens on 127.0.0.1:port (0: a port the system chooses).
  explicit FakeShoalService(uint16_t port = 0) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listenFd_, 16) != 0) {
      ::close(listenFd_);
      listenFd_ = -1;
      return;
    }
    socklen_t len = sizeof(a);
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeShoalService() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
  }
  FakeShoalService(const FakeShoalService&) = delete;
  FakeShoalService& operator=(const FakeShoalService&) = delete;

  bool ok() const { return listenFd_ >= 0; }
  uint16_t port() const { return port_; }

  // --- the script

  void SetTokenResult(int32_t r) {
    MutexLock l(mutex_);
    script_.tokenResult = r;
  }
  void SetLoginResult(int32_t r) {
    MutexLock l(mutex_);
    script_.loginResult = r;
  }
  // The items a subscription to the space lists and GetDataIn serves.
  void SetItem(const std::string& space, int64_t id, const DataAll& item) {
    MutexLock l(mutex_);
    spaces_[space][id] = item;
  }

  // Sends a message to the connected client; false when none is connected.
  bool Push(const BaseOut& message) {
    VBE::Writer w;
    message.Encode(w);
    const VBE::Writer::BufferPtr bytes = VBE::Finish(w);
    MutexLock l(mutex_);
    return WriteLocked(fd_, bytes->data(), bytes->size());
  }

  // --- what it saw

  std::vector<uint16_t> Ops() {
    MutexLock l(mutex_);
    return ops_;
  }
  size_t Count(uint16_t op) {
    MutexLock l(mutex_);
    size_t n = 0;
    for (const uint16_t o : ops_) n += o == op ? 1 : 0;
    return n;
  }
  // The decoded requests of one op code, in arrival order.
  template <class Request>
  std::vector<Request> Requests(uint16_t op) {
    MutexLock l(mutex_);
    std::vector<Request> out;
    for (const auto& [o, payload] : payloads_) {
      Request r;
      if (o == op && r.Decode(VBE::Slice(payload.data(), static_cast<uint32_t>(payload.size())))) {
        out.push_back(r);
      }
    }
    return out;
  }
  int Connections() const { return connections_; }

  // Serves one connection another server took, with the given script, until
  // the client closes it or stop is set; the caller closes it.
  void ServeConnection(int fd, const Script& script, const std::atomic<bool>& stop) {
    {
      MutexLock l(mutex_);
      fd_ = fd;
    }
    ++connections_;
    Serve(fd, script, stop);
    MutexLock l(mutex_);
    if (fd_ == fd) fd_ = -1;
  }
  Script DefaultScript() {
    MutexLock l(mutex_);
    return script_;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{listenFd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ServeConnection(fd, DefaultScript(), stop_);
      ::close(fd);
    }
  }

  void Serve(int fd, const Script& script, const std::atomic<bool>& stop) {
    std::vector<uint8_t> in;
    uint8_t buf[65536];
    while (!stop && !stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
      if (n < 0) continue;
      in.insert(in.end(), buf, buf + n);
      if (!CutValues(in, fd, script)) return;
    }
  }

  // Serves every complete request at the front; false for a malformed one.
  bool CutValues(std::vector<uint8_t>& in, int fd, const Script& script) {
    size_t used = 0;
    while (used < in.size()) {
      const VBE::Slice rest(in.data() + used, static_cast<uint32_t>(in.size() - used));
      const VBE::Measured m = VBE::Measure(rest);
      if (m.status == VBE::MeasureStatus::kMalformed) return false;
      if (m.status == VBE::MeasureStatus::kIncomplete) break;
      Answer(VBE::Slice(in.data() + used, m.size), fd, script);
      used += m.size;
    }
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
  }

  void Answer(const VBE::Slice& value, int fd, const Script& script) {
    const VBE::Array top(value);
    if (top.Count() == 0 || !top.At(0).IsUInt()) return;
    const auto op = static_cast<uint16_t>(top.At(0).GetInt());
    std::vector<uint8_t> payload;
    if (top.Count() == 2) {
      const VBE::Slice p = top.At(1);
      const VBE::Measured m = VBE::Measure(p);
      payload.assign(p.data(), p.data() + m.size);
    }
    MutexLock l(mutex_);
    ops_.push_back(op);
    payloads_.emplace_back(op, payload);
    const VBE::Slice body(payload.data(), static_cast<uint32_t>(payload.size()));
    switch (op) {
      case kOpGetToken: {
        if (script.tokenAnsweredByLogin) {
          LoginOut r;
          r.userId = kServiceUserId;
          SendLocked(fd, r);
          break;
        }
        GetTokenOut r;
        r.result = script.tokenResult;
        r.token = script.tokenResult == 0 ? script.token : "";
        SendLocked(fd, r);
        break;
      }
      case kOpLogin: {
        LoginOut r;
        r.result = script.loginResult;
        r.userId = script.loginResult == 0 ? kServiceUserId : 0;
        SendLocked(fd, r, script.afterLogin);
        break;
      }
      case kOpHeartbeat: SendLocked(fd, BaseOut(kOpHeartbeat)); break;
      case kOpSubscribeSpace: AnswerSubscribe(body, fd); break;
      case kOpGetData: AnswerGetData(body, fd); break;
      default: break;
    }
  }

  void AnswerSubscribe(const VBE::Slice& body, int fd) REQUIRES(mutex_) {
    SubscribeSpaceIn request;
    if (!request.Decode(body)) return;
    SubscribeSpaceOut r;
    r.spaceName = request.spaceName;
    for (const auto& [id, item] : spaces_[request.spaceName]) {
      r.dataVersions[id] = DataVersions{static_cast<int32_t>(item.logs.size()), item.body.version, item.basic.version};
    }
    r.result = 0;
    SendLocked(fd, r);
  }

  void AnswerGetData(const VBE::Slice& body, int fd) REQUIRES(mutex_) {
    GetDataIn request;
    if (!request.Decode(body)) return;
    const auto& items = spaces_[request.spaceName];
    const auto it = items.find(request.dataId);
    if (it == items.end()) return;
    DataBasicReturn basic;
    basic.spaceName = request.spaceName;
    basic.dataId = request.dataId;
    basic.part = it->second.basic;
    SendLocked(fd, basic);
    DataBodyReturn part;
    part.spaceName = request.spaceName;
    part.dataId = request.dataId;
    part.part = it->second.body;
    SendLocked(fd, part);
  }

  // Sends the message, and any bytes behind it in the same write.
  void SendLocked(int fd, const BaseOut& message, const std::string& behind = {}) REQUIRES(mutex_) {
    VBE::Writer w;
    message.Encode(w);
    std::vector<uint8_t> bytes = *VBE::Finish(w);
    bytes.insert(bytes.end(), behind.begin(), behind.end());
    WriteLocked(fd, bytes.data(), bytes.size());
  }

  bool WriteLocked(int fd, const uint8_t* p, size_t length) REQUIRES(mutex_) {
    if (fd < 0) return false;
    while (length > 0) {
      const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return false;
      }
      p += n;
      length -= static_cast<size_t>(n);
    }
    return true;
  }

  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  Mutex mutex_;
  int fd_ GUARDED_BY(mutex_) = -1;
  Script script_ GUARDED_BY(mutex_);
  std::map<std::string, std::map<int64_t, DataAll>> spaces_ GUARDED_BY(mutex_);
  std::vector<uint16_t> ops_ GUARDED_BY(mutex_);
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> payloads_ GUARDED_BY(mutex_);
};

}  // namespace Velmar::Shoal::test

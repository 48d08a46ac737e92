#pragma once

// A fake ships data server on loopback: answers "/getblocklist", the blocks
// ("/getblock?b=I&v=V") and the ship query ("/query?...") from tables the
// test fills, and records every path asked for.

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/http_test_peers.h"

namespace Velmar::test {

class FakeShipsServer {
 public:
  FakeShipsServer()
      : server_([this](int fd, int) {
          http_test::ReceivedRequest request;
          // Connections are served one at a time: a kept-alive one that
          // stays quiet is let go soon, so a client's next one gets in.
          while (http_test::ReadRequest(fd, request, 200)) {
            if (!Answer(fd, request)) return;
          }
        }) {}

  uint16_t port() const { return server_.port(); }

  // The body of the block list, each block's zlib body, and query replies
  // by MMSI.
  void SetBlockList(const std::string& json) { Set("/getblocklist", json); }
  void SetBlock(uint32_t block, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_[block] = body;
  }
  void SetQuery(uint32_t mmsi, const std::string& json) { Set(QueryPath(mmsi), json); }
  static std::string QueryPath(uint32_t mmsi) { return "/query?t=1&k=" + std::to_string(mmsi) + "&c=3"; }

  // Milliseconds each answer waits.
  std::atomic<int> delayMs{0};
  // Answers carry "Content-Encoding: gzip" (the bodies given are gzip data).
  std::atomic<bool> gzipEncoded{false};

  std::vector<std::string> Paths() {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
  }

 private:
  void Set(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    bodies_[path] = body;
  }
  bool Answer(int fd, const http_test::ReceivedRequest& request) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
    const size_t start = request.head.find(' ') + 1;
    const std::string path = request.head.substr(start, request.head.find(' ', start) - start);
    std::string body;
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      paths_.push_back(path);
      const auto it = bodies_.find(path);
      if (it != bodies_.end()) {
        body = it->second;
        found = true;
      } else if (path.rfind("/getblock?b=", 0) == 0) {
        const auto b = blocks_.find(static_cast<uint32_t>(std::stoul(path.substr(12))));
        if (b != blocks_.end()) {
          body = b->second;
          found = true;
        }
      }
    }
    const std::string head = std::string(found ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                             (gzipEncoded.load() ? "\r\nContent-Encoding: gzip" : "") +
                             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return http_test::SendAll(fd, head + body);
  }

  std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  std::map<uint32_t, std::string> blocks_;
  std::vector<std::string> paths_;
  http_test::ScriptedServer server_;
};

}  // namespace Velmar::test

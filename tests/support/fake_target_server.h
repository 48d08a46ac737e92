#pragma once

// The target server's side of one connection, answering well: every request
// frame of the client (the greeting, an area, focus or search request) is
// answered with an empty compact batch, until the client closes or stop is
// set. Serve it from a loopback server's connection thread.

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/net_thread_support.h"

namespace Velmar::test {

// A compact batch of version 1 and no vessels: a frame of 12 bytes, type 2.
inline const std::string& EmptyCompactBatch() {
  static const std::string frame("\x0c\x00\x00\x00\x02\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 18);
  return frame;
}

inline void AnswerTargetRequests(int fd, const std::atomic<bool>& stop) {
  std::string pending;
  char buf[4096];
  while (!stop.load()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    if (n > 0) pending.append(buf, static_cast<size_t>(n));
    for (;;) {
      uint32_t payloadBytes = 0;
      if (pending.size() < 6) break;
      std::memcpy(&payloadBytes, pending.data(), 4);
      if (pending.size() - 6 < payloadBytes) break;
      pending.erase(0, 6 + size_t{payloadBytes});
      if (!WriteAll(fd, EmptyCompactBatch())) return;
    }
  }
}

}  // namespace Velmar::test

#pragma once

#include <cstdint>

namespace Velmar {

// Owns one socket descriptor (-1 when none) and remembers whether it was made
// for IPv6. Destruction and Close() close a valid descriptor.
class SockBase {
 public:
  SockBase() = default;
  virtual ~SockBase();
  SockBase(const SockBase&) = delete;
  SockBase& operator=(const SockBase&) = delete;

  // Closes the descriptor when valid; afterwards handle -1 and IPv6 flag 0.
  void Close();
  // Takes ownership of `handle`, closing any descriptor held before.
  void Reset(int handle, bool ipv6);

  bool Valid() const { return handle_ >= 0; }
  int handle() const { return handle_; }
  bool ipv6() const { return ipv6_ != 0; }

 private:
  int handle_ = -1;
  uint8_t ipv6_ = 0;
};

// The socket of a long-lived network client.
class Socket : public SockBase {};

// Prepares the process for sockets; returns true. Start-up code calls it
// before any socket is made. On POSIX there is nothing to start: sends use
// MSG_NOSIGNAL, so a peer that goes away never raises SIGPIPE.
bool InitWinsock();

}  // namespace Velmar

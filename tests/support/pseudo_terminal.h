#pragma once

// A pseudo-terminal pair whose slave stands in for a serial device.

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace Velmar::test {

// Opens the pair at construction (slaveName empty when it could not) and
// closes what is still open when it goes.
struct Pty {
  Pty() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) slaveName = ::ttyname(slave);
  }
  ~Pty() {
    CloseSlave();
    CloseMaster();
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Leaves the slave to the port alone, so its closing shows on the master.
  void CloseSlave() {
    if (slave >= 0) ::close(slave);
    slave = -1;
  }
  // Leaves the port's side hung up, as an unplugged receiver does.
  void CloseMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  bool Write(std::string_view bytes) const {
    return ::write(master, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  }
  // True when the slave side has been closed by everyone.
  bool HungUp(int timeoutMs) const {
    pollfd p{master, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLHUP) != 0;
  }

  int master = -1;
  int slave = -1;
  std::string slaveName;
};

}  // namespace Velmar::test

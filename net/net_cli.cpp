#include "net/net_cli.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>

#include "net/name_cache.h"

namespace Velmar {

NetCli::NetCli(int32_t idleTimeoutS) : idleTimeoutS_(idleTimeoutS) {}

NetCli::~NetCli() = default;

void NetCli::SendBuffer::Consume(size_t n) {
  head += n;
  if (head >= bytes.size()) {
    bytes.clear();
    head = 0;
  } else if (head > 65536 && head * 2 > bytes.size()) {
    // Compact once the consumed front outweighs what is left.
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
  }
}

bool NetCli::Connect(const std::string& host, uint16_t port) {
  if (!BeforeConnect()) {
    return false;
  }
  NetAddress address;
  if (!DnsCache::Instance().Resolve(host, address)) {
    // Ask again next cycle; the lookup runs in the background.
    lastConnectAttemptS_ = 0;
    return false;
  }
  address.SetPort(port);
  socket_.Close();

  const int fd = ::socket(address.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  socket_.Reset(fd, address.ipv6 != 0);
  OnSocket(socket_);
  if (!socket_.Valid()) {
    return false;
  }
  const int handle = socket_.handle();
  const int flags = ::fcntl(handle, F_GETFL, 0);
  if (flags < 0 || ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0) {
    socket_.Close();
    return false;
  }
  if (::connect(handle, address.Sockaddr(), address.Length()) == 0 || errno == EINPROGRESS) {
    return true;
  }
  socket_.Close();
  return false;
}

void NetCli::Disconnect() {
  socket_.Close();
  sendBuffer_.reset();
  lastConnectAttemptS_ = 0;
  lastActivityS_ = 0;
  pendingSend_ = 0;
  connected_ = 0;
}

}  // namespace Velmar

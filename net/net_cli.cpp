/*
 * Opens and closes the socket of a long-lived client. Connect resolves the host, makes a new
 * socket, lets the client adjust it through OnSocket and starts a connect that does not block;
 * kStarted therefore does not yet mean connected.
 */
#include "net/net_cli.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "net/dns_cache.h"

namespace Velmar {

NetCli::NetCli(int32_t idleTimeoutS) : idleTimeoutS_(idleTimeoutS) {}

NetCli::~NetCli() = default;

NetCli::ConnectResult NetCli::Connect(const std::string& host, uint16_t port) {
  if (!BeforeConnect()) {
    return ConnectResult::kFailed;
  }
  NetAddress address;
  if (!DnsCache::Instance().Resolve(host, address)) {
    // The lookup runs in the background (or failed and is held off a while);
    // the manager asks again next cycle.
    if (DnsCache::Instance().LookupFailed(host)) OnConnectFailed(host, port, "no such host");
    return ConnectResult::kUnresolved;
  }
  address.SetPort(port);
  // An unresolved host has returned by now, leaving the earlier socket open.
  socket_.Close();

  const int fd = ::socket(address.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return ConnectResult::kFailed;
  }
  socket_.Reset(fd, address.ipv6 != 0);
  OnSocket(socket_);
  // OnSocket may have closed the socket, which counts as a failed attempt.
  if (!socket_.Valid()) {
    return ConnectResult::kFailed;
  }
  const int handle = socket_.handle();
  const int flags = ::fcntl(handle, F_GETFL, 0);
  if (flags < 0 || ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0) {
    socket_.Close();
    return ConnectResult::kFailed;
  }
  if (::connect(handle, address.Sockaddr(), address.Length()) == 0 || errno == EINPROGRESS) {
    return ConnectResult::kStarted;
  }
  // Saved first, because closing the socket may change errno.
  const int error = errno;
  socket_.Close();
  OnConnectFailed(host, port, std::strerror(error));
  return ConnectResult::kFailed;
}

void NetCli::Disconnect() {
  socket_.Close();
  connected_ = 0;
}

}  // namespace Velmar

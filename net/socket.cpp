/*
 * Closes a held descriptor before forgetting or replacing it, and keeps the IPv6 flag 0 for a
 * negative handle.
 */
#include "net/socket.h"

#include <unistd.h>

namespace Velmar {

SockBase::~SockBase() { Close(); }

void SockBase::Close() {
  if (handle_ >= 0) {
    ::close(handle_);
  }
  handle_ = -1;
  ipv6_ = 0;
}

void SockBase::Reset(int handle, bool ipv6) {
  Close();
  handle_ = handle;
  ipv6_ = (handle >= 0 && ipv6) ? 1 : 0;
}

bool InitWinsock() { return true; }

}  // namespace Velmar

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cloud/shoal_message.h"

namespace Velmar::Shoal {

// Where the connection delivers what it receives: the cloud client manager's
// received-message queue. The calls come from the network thread, so an
// implementation guards its queue with a mutex.
class MessageReceiver {
 public:
  virtual ~MessageReceiver() = default;
  // Appends a decoded message from the service, in arrival order;
  // wireBytes is the size it had on the wire.
  virtual void PushReceived(std::shared_ptr<BaseOut> message, size_t wireBytes) = 0;
  // Appends a connection status notification (0, 1 or 2); link numbers the
  // link that came up with status 2 (0 with the others).
  virtual void PostStatus(int32_t status, uint32_t link) = 0;
  // True while the receiver holds so much that the connection should take
  // no more for now (it then leaves the socket unread).
  virtual bool Backlogged() const { return false; }
  // Between these two calls, what is pushed or posted is held back from the
  // taker and then handed over at once, as one read: the messages of one
  // read are judged together, by the connection's rules and by the
  // manager's, so a login followed in the same read by a message that ends
  // the link is taken only once that end has been told. REQUIRES: the
  // network thread, in pairs, not nested.
  virtual void HoldDelivery() {}
  virtual void ReleaseDelivery() {}
};

}  // namespace Velmar::Shoal

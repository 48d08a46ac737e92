#pragma once

#include <cstdint>
#include <memory>

#include "cloud/shoal_message.h"

namespace Velmar::Shoal {

// Where the connection delivers what it receives: the cloud client manager's
// received-message queue. Both calls come from the network thread, so an
// implementation guards its queue with a mutex.
class MessageReceiver {
 public:
  virtual ~MessageReceiver() = default;
  // Appends a decoded message from the service, in arrival order.
  virtual void PushReceived(std::shared_ptr<BaseOut> message) = 0;
  // Appends a connection status notification (0, 1 or 2).
  virtual void PostStatus(int32_t status) = 0;
};

}  // namespace Velmar::Shoal

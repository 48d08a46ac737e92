#include "net/retired_clients.h"

#include <algorithm>
#include <utility>

#include "net/net_cli.h"
#include "net/net_manager.h"

namespace Velmar {

RetiredClients& RetiredClients::Instance() {
  static RetiredClients instance;
  return instance;
}

void RetiredClients::Add(std::shared_ptr<NetCli> client) {
  if (client) {
    clients_.push_back(std::move(client));
  }
}

void RetiredClients::Reap() {
  NetManager& manager = NetManager::Instance();
  // Move the released references out first, so a client's destructor runs
  // only after the list is consistent again.
  std::vector<std::shared_ptr<NetCli>> released;
  // A client the network thread has just taken out is still in use until
  // its OnRemoved returns.
  auto keep = std::stable_partition(clients_.begin(), clients_.end(), [&manager](const std::shared_ptr<NetCli>& c) {
    return c && manager.InUse(c.get());
  });
  std::move(keep, clients_.end(), std::back_inserter(released));
  clients_.erase(keep, clients_.end());
  released.clear();
}

}  // namespace Velmar

#pragma once

#include <memory>
#include <vector>

namespace Velmar {

class NetCli;

// Keeps network clients alive after their owner has let them go, until the
// network thread has taken them out of its registry and told them so
// (NetManager::InUse): an owner asks
// NetManager::Remove and hands its reference here; the shell's main tick calls
// Reap, which drops the references of clients the manager no longer knows.
// Used on the UI thread only; it has no lock of its own.
class RetiredClients {
 public:
  static RetiredClients& Instance();

  // Appends a reference; a null reference is ignored.
  void Add(std::shared_ptr<NetCli> client);
  // Releases, in order, every reference whose client the network manager no
  // longer uses (and every null one).
  void Reap();
  // Returns how many references are held.
  size_t size() const { return clients_.size(); }

 private:
  RetiredClients() = default;

  std::vector<std::shared_ptr<NetCli>> clients_;
};

}  // namespace Velmar

/*
 * Pairs a list in hearing order with a map from MMSI to list node; both must always hold the same
 * MMSIs.
 */
#include "nav/heard_order.h"

namespace Velmar {

void HeardOrder::Heard(uint32_t mmsi) {
  const auto it = where_.find(mmsi);
  if (it == where_.end()) {
    where_.emplace(mmsi, order_.insert(order_.end(), mmsi));
    return;
  }
  // Splicing moves the node itself, so the iterator kept in where_ stays valid.
  order_.splice(order_.end(), order_, it->second);
}

void HeardOrder::Forget(uint32_t mmsi) {
  const auto it = where_.find(mmsi);
  if (it == where_.end()) return;
  order_.erase(it->second);
  where_.erase(it);
}

void HeardOrder::Clear() {
  order_.clear();
  where_.clear();
}

bool HeardOrder::Oldest(const std::function<bool(uint32_t)>& keep, uint32_t& mmsi) const {
  for (const uint32_t candidate : order_) {
    if (keep(candidate)) continue;
    mmsi = candidate;
    return true;
  }
  return false;
}

}  // namespace Velmar

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>

namespace Velmar {

// The MMSIs of one kind of registry record in the order they were last heard,
// the one heard longest ago first, so that a full registry lets that one go
// to make room. Hearing, forgetting and finding the oldest are constant time
// on average (finding passes over the records it must keep, which are few).
// Not locked: the registry's mutex guards it with the records.
class HeardOrder {
 public:
  // Puts the MMSI last, as heard just now; adds it when new.
  void Heard(uint32_t mmsi);
  // Takes the MMSI out; nothing when it is not in.
  void Forget(uint32_t mmsi);
  void Clear();
  // Returns the MMSI heard longest ago that keep(mmsi) does not hold on to;
  // false when every one is kept (or there is none).
  bool Oldest(const std::function<bool(uint32_t)>& keep, uint32_t& mmsi) const;
  size_t size() const { return where_.size(); }

 private:
  std::list<uint32_t> order_;  // longest ago first
  std::unordered_map<uint32_t, std::list<uint32_t>::iterator> where_;
};

}  // namespace Velmar

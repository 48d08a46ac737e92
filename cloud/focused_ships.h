#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "cloud/shoal_manager.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

// One ship a pilot group highlights.
struct FocusedShip {
  uint32_t mmsi = 0;
  uint32_t color = 0;  // the group's colour value as the item gives it
  std::string name;    // "namecn"
  std::string group;
  bool operator==(const FocusedShip&) const = default;
};

using FocusedShipMap = std::unordered_map<uint32_t, FocusedShip>;

// The ships of the workspace's "focusedship" items, by MMSI. Refresh runs on
// the UI thread; the ship layer copies the map under the mutex from its own
// thread (CopyShips).
class FocusedShips {
 public:
  static constexpr const char* kType = "focusedship";

  // The program's set on the program's cloud client, built on first use.
  static FocusedShips& Instance();

  // A set fed by the given manager; it refreshes itself (forced) when the
  // manager has read its space from disk. REQUIRES: the manager outlives it.
  explicit FocusedShips(Shoal::ShoalManager& manager);
  FocusedShips(const FocusedShips&) = delete;
  FocusedShips& operator=(const FocusedShips&) = delete;

  // Rebuilds the map when an item was added, removed or got a new body; an
  // empty name empties it. Unforced, a space that is not yet synchronised is
  // left alone. REQUIRES: UI thread.
  void Refresh(const std::string& spaceName, bool force);

  // Returns a copy of the ship map, taken under the mutex. REQUIRES: any
  // thread.
  FocusedShipMap CopyShips() const;

  // Adds the ships of one group item's body to ships (a later entry for an
  // MMSI replaces the earlier one). A body that is unreadable or lacks the
  // group's keys adds nothing; a ship element without an integer "mmsi" and
  // a text "namecn" is skipped.
  static void ReadGroup(const std::vector<uint8_t>& body, FocusedShipMap& ships);

  const std::string& spaceName() const { return spaceName_; }

 private:
  Shoal::ShoalManager& manager_;
  Shoal::ShoalObserver observer_;
  std::string spaceName_;
  mutable Mutex mutex_;
  FocusedShipMap ships_ GUARDED_BY(mutex_);
  // id -> body version of the items the map was built from (UI thread).
  std::map<int64_t, int32_t> signature_;
};

}  // namespace Velmar

/*
 * Keeps a map of highlighted ships built from the group items of one space. A rebuild goes through
 * Refresh, called directly or forced by the observer once that space is loaded; it queries the
 * items, compares their body versions with the last build and parses the bodies only when they
 * differ. The new map is built without the lock and swapped in under it, so a thread in CopyShips
 * never waits for parsing.
 */
#include "cloud/focused_ships.h"

#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "cloud/msgpack_body.h"

namespace Velmar {
namespace {

// Keeps the low 32 bits, so a value stored as -1 becomes 4294967295.
uint32_t AsUint32(const nlohmann::json& v) {
  return v.is_number_unsigned() ? static_cast<uint32_t>(v.get<uint64_t>()) : static_cast<uint32_t>(v.get<int64_t>());
}

}  // namespace

FocusedShips& FocusedShips::Instance() {
  static FocusedShips set(Shoal::ShoalManager::Instance());
  return set;
}

FocusedShips::FocusedShips(Shoal::ShoalManager& manager) : manager_(manager), observer_(manager) {
  observer_.SetDataListener([this](const std::string& loaded) {
    if (loaded == spaceName_) Refresh(loaded, true);
  });
}

void FocusedShips::Refresh(const std::string& spaceName, bool force) {
  spaceName_ = spaceName;
  if (spaceName.empty()) {
    MutexLock lock(mutex_);
    ships_.clear();
    // Without this, returning to the same space with unchanged versions would match the old
    // signature and leave the map empty.
    signature_.clear();
    return;
  }
  if (!force && !manager_.IsSpaceSynced(spaceName)) return;
  std::map<int64_t, std::shared_ptr<Shoal::DataAll>> items;
  manager_.QueryData(spaceName, items, [](const std::shared_ptr<Shoal::DataAll>& item) {
    return item != nullptr && item->basic.type == kType;
  });
  std::map<int64_t, int32_t> next;
  for (const auto& [id, item] : items) next[id] = item->body.version;
  if (next == signature_) return;
  signature_ = std::move(next);
  FocusedShipMap ships;
  // Items come in ascending id, so for an MMSI in two groups the higher id wins.
  for (const auto& [id, item] : items) ReadGroup(item->body.bytes, ships);
  MutexLock lock(mutex_);
  // The lock is released before ships is destroyed, so the old map is freed outside it.
  ships_.swap(ships);
}

FocusedShipMap FocusedShips::CopyShips() const {
  MutexLock lock(mutex_);
  return ships_;
}

void FocusedShips::ReadGroup(const std::vector<uint8_t>& body, FocusedShipMap& ships) {
  nlohmann::json doc;
  if (!ReadMsgpackBody(body, doc) || !doc.is_object()) return;
  const auto group = doc.find("group");
  const auto color = doc.find("groupcolor");
  const auto list = doc.find("ships");
  if (group == doc.end() || !group->is_string() || color == doc.end() || !color->is_number_integer() ||
      list == doc.end() || !list->is_array()) {
    return;
  }
  const uint32_t colorValue = AsUint32(*color);
  for (const nlohmann::json& ship : *list) {
    if (!ship.is_object()) continue;
    const auto mmsi = ship.find("mmsi");
    const auto name = ship.find("namecn");
    if (mmsi == ship.end() || !mmsi->is_number_integer() || name == ship.end() || !name->is_string()) continue;
    const uint32_t key = AsUint32(*mmsi);
    ships[key] = FocusedShip{key, colorValue, name->get<std::string>(), group->get<std::string>()};
  }
}

}  // namespace Velmar

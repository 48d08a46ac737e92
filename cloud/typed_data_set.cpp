/*
 * Tracks which cached items of one type a space holds, by comparing a map of ids and versions at
 * each refresh and notifying listeners only when it differs.
 */
#include "cloud/typed_data_set.h"

#include <memory>
#include <utility>

namespace Velmar {

TypedDataSet::TypedDataSet(std::string typeName, Shoal::ShoalManager& manager)
    : manager_(manager), observer_(manager), typeName_(std::move(typeName)) {
  observer_.SetDataListener([this](const std::string& loaded) {
    if (loaded == spaceName_) Refresh(loaded, true);
  });
}

void TypedDataSet::Refresh(const std::string& spaceName, bool force) {
  // Kept even when the refresh stops below, so the load listener can match this space later.
  spaceName_ = spaceName;
  if (!force && !spaceName.empty() && !manager_.IsSpaceSynced(spaceName)) return;
  std::map<int64_t, std::shared_ptr<Shoal::DataAll>> items;
  manager_.QueryData(spaceName, items, [this](const std::shared_ptr<Shoal::DataAll>& item) {
    return item != nullptr && item->basic.type == typeName_;
  });
  Signature next;
  for (const auto& [id, item] : items) {
    next[id] = Shoal::DataVersions{static_cast<int32_t>(item->logs.size()), item->body.version, item->basic.version};
  }
  if (next == signature_) return;
  // Stored before the event, so listeners already read the new signature.
  signature_ = std::move(next);
  changed.Emit();
}

TypedDataSet& WeatherPortSet() {
  static TypedDataSet set(kWeatherPortType);
  return set;
}

}  // namespace Velmar

#pragma once

// A cloud client manager whose cache is filled by hand, for the data sets
// fed from it: one subscribed space and its items at chosen versions.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/cache_records.h"
#include "cloud/shoal_manager.h"

namespace Velmar::test {

inline std::vector<uint8_t> Msgpack(const nlohmann::json& value) { return nlohmann::json::to_msgpack(value); }

class DataSetFixture {
 public:
  static constexpr const char* kSpace = "pilots";

  DataSetFixture() {
    sub_ = std::make_shared<Shoal::SubSpace>();
    sub_->subscribeState = 2;
    manager.cache().subscribedSpaces[kSpace] = sub_;
  }

  // Puts an item into the space at its own versions.
  void Put(int64_t id, const Shoal::DataAll& item) {
    manager.cache().dataItems[id] = std::make_shared<Shoal::DataAll>(item);
    sub_->dataVersions[id] = {static_cast<int32_t>(item.logs.size()), item.body.version, item.basic.version};
  }
  void Remove(int64_t id) {
    manager.cache().dataItems.erase(id);
    sub_->dataVersions.erase(id);
  }
  Shoal::DataAll& Item(int64_t id) { return *manager.cache().dataItems.at(id); }
  Shoal::SubSpace& sub() { return *sub_; }
  void SpaceLoaded() { manager.events().Get<Shoal::kSpaceLoadedEvent>().Emit(kSpace); }

  Shoal::ShoalManager manager;

 private:
  std::shared_ptr<Shoal::SubSpace> sub_;
};

}  // namespace Velmar::test

#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "cloud/cache_records.h"
#include "cloud/event_table.h"
#include "cloud/shoal_manager.h"

namespace Velmar {

// The ids and versions of the cached items of one data type in the
// workspace's space, e.g. the weather ports. It copies no item: consumers
// take the ids in order and look each one up in the manager's data items.
// REQUIRES: UI thread for everything.
class TypedDataSet {
 public:
  using Signature = std::map<int64_t, Shoal::DataVersions>;

  // A set of the items whose type equals typeName exactly, fed by the given
  // manager; it refreshes itself (forced) when the manager has read its space
  // from disk. REQUIRES: the manager outlives the set.
  explicit TypedDataSet(std::string typeName, Shoal::ShoalManager& manager = Shoal::ShoalManager::Instance());
  TypedDataSet(const TypedDataSet&) = delete;
  TypedDataSet& operator=(const TypedDataSet&) = delete;

  // Takes the space's items of the type and calls the change listeners when
  // the ids or any of their versions changed. Unforced, a space that is not
  // yet synchronised is left alone; an empty name empties the set.
  void Refresh(const std::string& spaceName, bool force);

  const Signature& signature() const { return signature_; }
  const std::string& spaceName() const { return spaceName_; }
  const std::string& typeName() const { return typeName_; }

  // Called with no argument after the signature changed.
  Shoal::EventTable<> changed;

 private:
  Signature signature_;
  Shoal::ShoalManager& manager_;
  Shoal::ShoalObserver observer_;
  std::string spaceName_;
  const std::string typeName_;
};

// The type name of the weather ports.
inline constexpr const char* kWeatherPortType = "weatherGzPort";

// The program's weather-port set, built on first use.
TypedDataSet& WeatherPortSet();

}  // namespace Velmar

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "cloud/cache_records.h"
#include "net/signal.h"

namespace Velmar::Shoal {

class QueryData2Out;

// One table of listeners of the cloud client: ids from 1, listeners called
// synchronously in ascending id on the UI thread; a listener may remove
// itself while it runs.
template <class... Args>
using EventTable = Velmar::Signal<Args...>;

// The cloud client's state as its status listeners see it.
enum class ShoalStatus : uint8_t {
  kNotConnected = 0,
  kConnecting = 1,
  kConnected = 2,  // token and login needed
  kLoginNeeded = 3,
  kLoginSent = 4,
  kLoggedIn = 5,
};

// What happened to a cached record, passed with every user, space, members
// and data event.
enum class CacheEvent : uint8_t {
  kLoaded = 0,         // read from the disk cache
  kBasicReceived = 1,  // basic record (space or data item) or member list
  kBodyReceived = 2,
  kLogsReceived = 3,
  kDeleted = 4,
  kArchived = 5,
  kDropped = 6,       // the subscription no longer lists the item, or failed
  kUnsubscribed = 7,  // the item's space was unsubscribed
};

// The fifteen event tables by index; Events::Get<kDataEvent>() is a table.
enum EventIndex : size_t {
  kStatusEvent = 0,
  kSpaceNamesEvent = 1,
  kUserEvent = 2,
  kUserSpacesEvent = 3,
  kSpaceEvent = 4,
  kMembersEvent = 5,
  kSubscribeResultEvent = 6,
  kResultEvent = 7,
  kUpdateDataEvent = 8,
  kDataEvent = 9,
  kSpaceLoadedEvent = 10,
  kQueryEvent = 11,
  kArchiveDataEvent = 12,
  kNewDataEvent = 13,
  kQuery2Event = 14,
  kEventCount = 15,
};

// The listener arguments of each table, in the order listeners receive them.
struct Events {
  using Tables =
      std::tuple<EventTable<ShoalStatus, ShoalStatus>,                         // new, previous
                 EventTable<int32_t, const TextSet&>,                          // result, names
                 EventTable<int64_t, std::shared_ptr<UserBasic>, CacheEvent>,  // user id, record
                 EventTable<const UserSpaces&>,                                // the session's
                 EventTable<const std::string&, std::shared_ptr<SpaceBasic>, CacheEvent>,
                 EventTable<const std::string&, SubSpace*, CacheEvent>,
                 EventTable<int32_t, const std::string&>,           // result, space
                 EventTable<int32_t, int32_t>,                      // op code, result
                 EventTable<int32_t, const std::string&, int64_t>,  // result, space, data id
                 EventTable<const std::string&, int64_t, CacheEvent>,
                 EventTable<const std::string&>,  // space loaded
                 EventTable<int32_t, int64_t>,    // result, data id (0 for the query itself)
                 EventTable<int32_t, const std::string&, int64_t, std::shared_ptr<DataAll>>,
                 EventTable<int32_t, const std::string&, int64_t, const DataBasic&>, EventTable<const QueryData2Out&>>;
  static_assert(std::tuple_size_v<Tables> == kEventCount);

  template <size_t kIndex>
  auto& Get() {
    return std::get<kIndex>(tables);
  }

  Tables tables;
};

}  // namespace Velmar::Shoal

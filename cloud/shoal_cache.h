#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "cloud/cache_records.h"
#include "cloud/event_table.h"
#include "cloud/message_receiver.h"
#include "cloud/shoal_replies.h"
#include "cloud/shoal_requests.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar::Shoal {

// Where the cache hands the records it changes: the disk tables of the cloud
// client manager. Called on the UI thread inside a handler.
class CacheStore {
 public:
  virtual ~CacheStore() = default;
  // Writes the space record under its name (table "spaces").
  virtual void SaveSpace(const std::string& spaceName, const std::shared_ptr<SpaceBasic>& space) = 0;
  // Writes the whole data item under its decimal id (table "datas").
  virtual void SaveDataItem(int64_t dataId, const std::shared_ptr<DataAll>& item) = 0;
  // Removes the data item's decimal id from table "datas".
  virtual void RemoveDataItem(int64_t dataId) = 0;
};

// The manager's user lookup: the record when it is in memory; otherwise it
// starts a read of the disk cache or a request to the service and returns
// empty.
class UserLookup {
 public:
  virtual ~UserLookup() = default;
  virtual std::shared_ptr<UserBasic> GetUser(int64_t userId) = 0;
};

// The in-memory cache of what the cloud data service told the client: users,
// spaces, the subscribed spaces' bookkeeping, data items and the current
// query; the fifteen event tables; the received-message queue, filled on the
// network thread; and the handlers that apply each reply or push to the maps
// and tell the listeners what changed. The cloud client manager holds it and
// runs the handlers from its tick. Listeners receive shared pointers to the
// very objects in the maps: an update in place is seen through every pointer
// taken before. Everything but the queue is for the UI thread only.
class ShoalCache : public MessageReceiver {
 public:
  using SubSpace = Shoal::SubSpace;

  struct UserEntry {
    std::shared_ptr<UserBasic> record;
    int64_t timeMs = 0;  // last store or request, ms since 1970
  };
  struct SpaceEntry {
    std::shared_ptr<SpaceBasic> record;
    int64_t timeMs = 0;
  };

  enum QueryState : uint8_t { kQueryNone = 0, kQuerySent = 1, kQueryReplied = 2, kQueryFailed = 3 };

  // What the cache keeps at most of what the service pushes: data items
  // (also per subscribed space), space records, log entries per item. A
  // push beyond them is left out (onLeftOut says so), neither kept nor
  // stored.
  static constexpr size_t kMaxItems = 20000;
  static constexpr size_t kMaxSpaces = 1000;
  static constexpr size_t kMaxItemLogs = 10000;
  enum FetchState : uint8_t { kFetchToRequest = 0, kFetchRequested = 1, kFetched = 2, kFetchFailed = 3 };

  // Both seams are the holder's and must outlive the cache; either may be
  // null (then nothing is saved, or no user is looked up).
  ShoalCache(CacheStore* store, UserLookup* userLookup) : store_(store), userLookup_(userLookup) {}

  // How much the queue may hold before the connection stops reading (the
  // service is then held back by the connection itself), and how far it
  // must drain before reading goes on: bytes as they came on the wire, each
  // message counted as at least kQueuedMessageBytes.
  static constexpr size_t kBacklogBytes = 8u << 20;
  static constexpr size_t kBacklogDrainedBytes = 4u << 20;
  static constexpr size_t kQueuedMessageBytes = 256;

  // Appends a decoded message in arrival order. REQUIRES: any thread.
  void PushReceived(std::shared_ptr<BaseOut> message, size_t wireBytes) override;
  // Appends a NotifyStatusOut carrying the status and link. REQUIRES: any
  // thread.
  void PostStatus(int32_t status, uint32_t link) override;
  // True from when the queue holds kBacklogBytes until it has drained to
  // kBacklogDrainedBytes. REQUIRES: any thread.
  bool Backlogged() const override;
  // Holds back what is pushed until ReleaseDelivery, which appends it to
  // the queue at once. REQUIRES: the network thread, in pairs.
  void HoldDelivery() override;
  void ReleaseDelivery() override;
  // Returns every queued message in arrival order and empties the queue.
  std::vector<std::shared_ptr<BaseOut>> TakeReceived();
  // Takes the oldest queued read: the messages one read of the connection
  // brought (what was pushed between HoldDelivery and ReleaseDelivery), or
  // one message pushed on its own, in arrival order; empty when the queue
  // is. A read is at most what one receive brings, so the whole of it is
  // always taken at once.
  std::vector<std::shared_ptr<BaseOut>> PopRead();

  // Runs the handler of the message's op code when it has one here (2016,
  // 2017, 3003, 3008 to 3013, 4000, 4001, 4003) and returns true; false for
  // any other op code. A message of another class than its op code's is
  // ignored. REQUIRES: UI thread (so for every handler below).
  bool Handle(const std::shared_ptr<BaseOut>& message);

  void OnSpaceBasicReturn(const std::shared_ptr<BaseOut>& message);
  void OnSpaceMembersReturn(const std::shared_ptr<BaseOut>& message);
  void OnUpdateDataOut(const std::shared_ptr<BaseOut>& message);
  void OnDataBasicReturn(const std::shared_ptr<BaseOut>& message);
  void OnDataBodyReturn(const std::shared_ptr<BaseOut>& message);
  void OnDataLogsReturn(const std::shared_ptr<BaseOut>& message);
  void OnDataArchivedReturn(const std::shared_ptr<BaseOut>& message);
  void OnDataDeletedReturn(const std::shared_ptr<BaseOut>& message);
  void OnNewData2Out(const std::shared_ptr<BaseOut>& message);
  void OnQueryDataOut(const std::shared_ptr<BaseOut>& message);
  void OnGetArchiveDataOut(const std::shared_ptr<BaseOut>& message);
  void OnQueryData2Out(const std::shared_ptr<BaseOut>& message);

  // Says what a bound left out, in words; may be empty.
  std::function<void(const std::string& news)> onLeftOut;

  // The maps, named as the design names them.
  Events events;
  std::map<int64_t, UserEntry> users;
  std::set<int64_t> pendingUsers;  // disk reads outstanding
  std::map<std::string, SpaceEntry> spaces;
  // An entry exists exactly for the spaces the client subscribes to.
  std::map<std::string, std::shared_ptr<SubSpace>> subscribedSpaces;
  // Spaces whose SubSpace changed since it was last saved.
  std::unordered_set<std::string> changedSpaces;
  // The items of all spaces; an item does not name its space.
  std::map<int64_t, std::shared_ptr<DataAll>> dataItems;

  // The current query: the request as sent, its accepted reply, the items
  // fetched for it and the states of the query and of each fetch.
  QueryDataIn query;
  QueryDataOut queryReply;
  std::map<int64_t, std::shared_ptr<DataAll>> queryResults;
  uint8_t queryState = kQueryNone;
  std::map<int64_t, uint8_t> fetchStates;

 private:
  // Returns the SubSpace of a subscribed space; null when not subscribed.
  std::shared_ptr<SubSpace> FindSubscription(const std::string& spaceName) const;
  // Returns the cached item, made empty and stored when missing; null, and
  // said, when a new item would pass the bounds.
  std::shared_ptr<DataAll> ItemFor(const std::string& spaceName, int64_t dataId);
  void LeftOut(const std::string& news);
  void SaveItem(int64_t dataId, const std::shared_ptr<DataAll>& item);
  // Sets one of the item's versions in its space's bookkeeping and marks the
  // space, when the space is subscribed.
  template <class Set>
  void UpdateVersions(const std::string& spaceName, int64_t dataId, Set&& set);
  void RemoveItem(const std::string& spaceName, int64_t dataId, CacheEvent kind);
  void LookUpMemberUsers(const SpaceMembers& members);

  CacheStore* const store_;
  UserLookup* const userLookup_;
  struct Queued {
    std::shared_ptr<BaseOut> message;
    size_t bytes = 0;   // as counted towards the backlog
    uint64_t read = 0;  // the read it came in: the same for all of one read
  };
  mutable Mutex queueMutex_;
  std::deque<Queued> queue_ GUARDED_BY(queueMutex_);
  size_t queuedBytes_ GUARDED_BY(queueMutex_) = 0;
  bool backlogged_ GUARDED_BY(queueMutex_) = false;
  // What one read pushed, not yet handed to the taker.
  bool holding_ GUARDED_BY(queueMutex_) = false;
  std::deque<Queued> held_ GUARDED_BY(queueMutex_);
  uint64_t reads_ GUARDED_BY(queueMutex_) = 0;  // the number of the last read queued
};

}  // namespace Velmar::Shoal

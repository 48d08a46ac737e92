#pragma once

#include <cstdint>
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
  enum FetchState : uint8_t { kFetchToRequest = 0, kFetchRequested = 1, kFetched = 2, kFetchFailed = 3 };

  // Both seams are the holder's and must outlive the cache; either may be
  // null (then nothing is saved, or no user is looked up).
  ShoalCache(CacheStore* store, UserLookup* userLookup) : store_(store), userLookup_(userLookup) {}

  // Appends a decoded message in arrival order. REQUIRES: any thread.
  void PushReceived(std::shared_ptr<BaseOut> message) override;
  // Appends a NotifyStatusOut carrying the status. REQUIRES: any thread.
  void PostStatus(int32_t status) override;
  // Returns every queued message in arrival order and empties the queue.
  std::vector<std::shared_ptr<BaseOut>> TakeReceived();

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
  // Returns the cached item, made empty and stored when missing.
  std::shared_ptr<DataAll> ItemFor(int64_t dataId);
  void SaveItem(int64_t dataId, const std::shared_ptr<DataAll>& item);
  // Sets one of the item's versions in its space's bookkeeping and marks the
  // space, when the space is subscribed.
  template <class Set>
  void UpdateVersions(const std::string& spaceName, int64_t dataId, Set&& set);
  void RemoveItem(const std::string& spaceName, int64_t dataId, CacheEvent kind);
  void LookUpMemberUsers(const SpaceMembers& members);

  CacheStore* const store_;
  UserLookup* const userLookup_;
  Mutex queueMutex_;
  std::vector<std::shared_ptr<BaseOut>> queue_ GUARDED_BY(queueMutex_);
};

}  // namespace Velmar::Shoal

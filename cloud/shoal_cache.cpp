/*
 * Queues decoded messages under a mutex and applies them to the in-memory maps on the UI thread.
 * PushReceived and ReleaseDelivery number what they queue by read, PopRead takes one read at a
 * time, and Handle picks the handler by op code. Handlers of pushed records change the maps, hand
 * the change to the store or mark the space as changed, and only then emit the event, so listeners
 * find the new state in place. The queue fields are shared between threads and need queueMutex_;
 * the maps have no lock.
 */
#include "cloud/shoal_cache.h"

#include <algorithm>
#include <utility>

#include "core/time_util.h"

namespace Velmar::Shoal {

namespace {

// Gives null for a null message or one of another class, so a handler can be called with any
// BaseOut and ignore what is not its own.
template <class Message>
std::shared_ptr<Message> As(const std::shared_ptr<BaseOut>& message) {
  return std::dynamic_pointer_cast<Message>(message);
}

}  // namespace

// --- received-message queue

void ShoalCache::PushReceived(std::shared_ptr<BaseOut> message, size_t wireBytes) {
  // A status is posted with 0 wire bytes and still counts as 256, so a flood of tiny messages
  // reaches the backlog limit too.
  const size_t bytes = std::max(wireBytes, kQueuedMessageBytes);
  MutexLock lock(queueMutex_);
  // A held message has no read number and no share in queuedBytes_ yet; ReleaseDelivery supplies
  // both.
  if (holding_) {
    held_.push_back(Queued{std::move(message), bytes});
    return;
  }
  queue_.push_back(Queued{std::move(message), bytes, ++reads_});
  queuedBytes_ += bytes;
  if (queuedBytes_ >= kBacklogBytes) backlogged_ = true;
}

// The hold covers pushes from any thread: a status posted meanwhile joins the held batch in its
// arrival order.
void ShoalCache::HoldDelivery() {
  MutexLock lock(queueMutex_);
  holding_ = true;
}

void ShoalCache::ReleaseDelivery() {
  MutexLock lock(queueMutex_);
  holding_ = false;
  // One number for the whole batch makes PopRead return it together: if a lone push was read 7,
  // three held messages all become 8 and the next lone push 9. A release with nothing held only
  // skips a number, which is harmless because numbers are compared for equality alone.
  const uint64_t read = ++reads_;
  for (Queued& q : held_) {
    queuedBytes_ += q.bytes;
    q.read = read;
    queue_.push_back(std::move(q));
  }
  held_.clear();
  if (queuedBytes_ >= kBacklogBytes) backlogged_ = true;
}

void ShoalCache::PostStatus(int32_t status, uint32_t link) {
  PushReceived(std::make_shared<NotifyStatusOut>(status, link), 0);
}

bool ShoalCache::Backlogged() const {
  MutexLock lock(queueMutex_);
  return backlogged_;
}

std::vector<std::shared_ptr<BaseOut>> ShoalCache::TakeReceived() {
  std::vector<std::shared_ptr<BaseOut>> taken;
  MutexLock lock(queueMutex_);
  for (Queued& q : queue_) taken.push_back(std::move(q.message));
  queue_.clear();
  queuedBytes_ = 0;
  backlogged_ = false;
  return taken;
}

std::vector<std::shared_ptr<BaseOut>> ShoalCache::PopRead() {
  std::vector<std::shared_ptr<BaseOut>> taken;
  MutexLock lock(queueMutex_);
  if (queue_.empty()) return taken;
  const uint64_t read = queue_.front().read;
  while (!queue_.empty() && queue_.front().read == read) {
    queuedBytes_ -= queue_.front().bytes;
    taken.push_back(std::move(queue_.front().message));
    queue_.pop_front();
  }
  // Between the two marks the flag keeps its value: set at 8 MiB, it is still set at 6 MiB and
  // clears at 4 MiB, so reading does not switch on and off around a single limit.
  if (queuedBytes_ <= kBacklogDrainedBytes) backlogged_ = false;
  return taken;
}

// True means only that the op code has a handler; the handler may still have ignored the message.
bool ShoalCache::Handle(const std::shared_ptr<BaseOut>& message) {
  if (message == nullptr) return false;
  switch (message->op) {
    case kOpSpaceBasicReturn: OnSpaceBasicReturn(message); return true;
    case kOpSpaceMembersReturn: OnSpaceMembersReturn(message); return true;
    case kOpUpdateData: OnUpdateDataOut(message); return true;
    case kOpDataBasicReturn: OnDataBasicReturn(message); return true;
    case kOpDataBodyReturn: OnDataBodyReturn(message); return true;
    case kOpDataLogsReturn: OnDataLogsReturn(message); return true;
    case kOpDataArchivedReturn: OnDataArchivedReturn(message); return true;
    case kOpDataDeletedReturn: OnDataDeletedReturn(message); return true;
    case kOpNewData2: OnNewData2Out(message); return true;
    case kOpQueryData: OnQueryDataOut(message); return true;
    case kOpGetArchiveData: OnGetArchiveDataOut(message); return true;
    case kOpQueryData2: OnQueryData2Out(message); return true;
    default: return false;
  }
}

// --- common steps

std::shared_ptr<SubSpace> ShoalCache::FindSubscription(const std::string& spaceName) const {
  const auto it = subscribedSpaces.find(spaceName);
  return it == subscribedSpaces.end() ? nullptr : it->second;
}

void ShoalCache::LeftOut(const std::string& news) {
  if (onLeftOut) onLeftOut(news);
}

// An item already held is returned whatever the counts are, so updates go on at the limit, while
// with 20000 items held a new id gets null. For a subscribed space that does not list the id, the
// size of its dataVersions is tested too; for an unsubscribed one only the total matters.
std::shared_ptr<DataAll> ShoalCache::ItemFor(const std::string& spaceName, int64_t dataId) {
  const auto held = dataItems.find(dataId);
  if (held != dataItems.end() && held->second != nullptr) return held->second;
  const std::shared_ptr<SubSpace> sub = FindSubscription(spaceName);
  const bool listed = sub != nullptr && sub->dataVersions.count(dataId) != 0;
  if (dataItems.size() >= kMaxItems || (sub != nullptr && !listed && sub->dataVersions.size() >= kMaxItems)) {
    LeftOut("more than " + std::to_string(kMaxItems) + " data items: the items pushed beyond them are not kept");
    return nullptr;
  }
  std::shared_ptr<DataAll>& slot = dataItems[dataId];
  slot = std::make_shared<DataAll>();
  return slot;
}

void ShoalCache::SaveItem(int64_t dataId, const std::shared_ptr<DataAll>& item) {
  if (store_ != nullptr) store_->SaveDataItem(dataId, item);
}

// The entry is made when the first part of an item arrives. Each caller's set changes one field,
// so the other versions keep their values.
template <class Set>
void ShoalCache::UpdateVersions(const std::string& spaceName, int64_t dataId, Set&& set) {
  const std::shared_ptr<SubSpace> sub = FindSubscription(spaceName);
  if (sub == nullptr) return;
  set(sub->dataVersions[dataId]);
  changedSpaces.insert(spaceName);
}

// The bookkeeping, the map and the store drop the item before the event, so a listener no longer
// finds it; pointers taken earlier keep the object alive. The event goes out even for an unknown
// item, but the space is marked only if it listed the id.
void ShoalCache::RemoveItem(const std::string& spaceName, int64_t dataId, CacheEvent kind) {
  const std::shared_ptr<SubSpace> sub = FindSubscription(spaceName);
  if (sub != nullptr && sub->dataVersions.erase(dataId) != 0) changedSpaces.insert(spaceName);
  dataItems.erase(dataId);
  if (store_ != nullptr) store_->RemoveDataItem(dataId);
  events.Get<kDataEvent>().Emit(spaceName, dataId, kind);
}

void ShoalCache::LookUpMemberUsers(const SpaceMembers& members) {
  if (userLookup_ == nullptr) return;
  std::vector<int64_t> ids;
  for (const auto& entry : members.usersB) ids.push_back(entry.first);
  for (const auto& entry : members.keyed) ids.push_back(entry.second.id);
  for (const auto& entry : members.usersA) ids.push_back(entry.first);
  for (const int64_t id : ids) {
    if (users.find(id) == users.end()) userLookup_->GetUser(id);
  }
}

// --- spaces and members

void ShoalCache::OnSpaceBasicReturn(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<SpaceBasicReturn>(message);
  if (reply == nullptr) return;
  // A name already in the map passes at the limit, since replacing its record adds none.
  if (spaces.count(reply->spaceName) == 0 && spaces.size() >= kMaxSpaces) {
    LeftOut("more than " + std::to_string(kMaxSpaces) + " space records: the spaces pushed beyond them are not kept");
    return;
  }
  SpaceEntry& entry = spaces[reply->spaceName];
  if (entry.record == nullptr) {
    entry.record = std::make_shared<SpaceBasic>(reply->space);
  } else {
    *entry.record = reply->space;  // in place: listeners' pointers see it
  }
  entry.timeMs = NowMilliseconds();
  const std::shared_ptr<SpaceBasic> record = entry.record;
  if (store_ != nullptr) store_->SaveSpace(reply->spaceName, record);
  events.Get<kSpaceEvent>().Emit(reply->spaceName, record, CacheEvent::kBasicReceived);
}

void ShoalCache::OnSpaceMembersReturn(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<SpaceMembersReturn>(message);
  if (reply == nullptr) return;
  const std::shared_ptr<SubSpace> sub = FindSubscription(reply->spaceName);
  if (sub == nullptr) return;
  sub->members = reply->members;
  changedSpaces.insert(reply->spaceName);
  // The local shared pointer keeps the object behind this raw pointer alive even if a listener
  // removes the subscription.
  events.Get<kMembersEvent>().Emit(reply->spaceName, sub.get(), CacheEvent::kBasicReceived);
  // The message's list, not the SubSpace's, which a listener may have changed.
  LookUpMemberUsers(reply->members);
}

// --- data items

void ShoalCache::OnDataBasicReturn(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<DataBasicReturn>(message);
  if (reply == nullptr) return;
  const std::shared_ptr<DataAll> item = ItemFor(reply->spaceName, reply->dataId);
  if (item == nullptr) return;
  // Only this part is replaced; the body and logs of a held item stay, and SaveItem passes the
  // store the whole item.
  item->basic = reply->part;
  SaveItem(reply->dataId, item);
  const int32_t version = reply->part.version;
  UpdateVersions(reply->spaceName, reply->dataId, [version](DataVersions& v) { v.basicVersion = version; });
  events.Get<kDataEvent>().Emit(reply->spaceName, reply->dataId, CacheEvent::kBasicReceived);
}

void ShoalCache::OnDataBodyReturn(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<DataBodyReturn>(message);
  if (reply == nullptr) return;
  const std::shared_ptr<DataAll> item = ItemFor(reply->spaceName, reply->dataId);
  if (item == nullptr) return;
  item->body = reply->part;
  SaveItem(reply->dataId, item);
  const int32_t version = reply->part.version;
  UpdateVersions(reply->spaceName, reply->dataId, [version](DataVersions& v) { v.bodyVersion = version; });
  events.Get<kDataEvent>().Emit(reply->spaceName, reply->dataId, CacheEvent::kBodyReceived);
}

void ShoalCache::OnDataLogsReturn(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<DataLogsReturn>(message);
  if (reply == nullptr || reply->part.empty()) return;
  // The log limit is tested before ItemFor, so a push refused here leaves no empty item behind. A
  // push is taken whole or not at all: 9990 held and 20 new make 10010, so none is added, while 10
  // new would just fit.
  const auto held = dataItems.find(reply->dataId);
  const size_t heldLogs = held != dataItems.end() && held->second != nullptr ? held->second->logs.size() : 0;
  if (heldLogs + reply->part.size() > kMaxItemLogs) {
    LeftOut("more than " + std::to_string(kMaxItemLogs) + " log entries of one data item: the entries beyond them " +
            "are not kept");
    return;
  }
  const std::shared_ptr<DataAll> item = ItemFor(reply->spaceName, reply->dataId);
  if (item == nullptr) return;
  item->logs.insert(item->logs.end(), reply->part.begin(), reply->part.end());
  SaveItem(reply->dataId, item);
  const auto count = static_cast<int32_t>(item->logs.size());
  UpdateVersions(reply->spaceName, reply->dataId, [count](DataVersions& v) { v.logCount = count; });
  events.Get<kDataEvent>().Emit(reply->spaceName, reply->dataId, CacheEvent::kLogsReceived);
}

void ShoalCache::OnDataArchivedReturn(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<DataArchivedReturn>(message);
  if (reply != nullptr) RemoveItem(reply->spaceName, reply->dataId, CacheEvent::kArchived);
}

void ShoalCache::OnDataDeletedReturn(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<DataDeletedReturn>(message);
  if (reply != nullptr) RemoveItem(reply->spaceName, reply->dataId, CacheEvent::kDeleted);
}

// --- results handed on unchanged

void ShoalCache::OnUpdateDataOut(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<UpdateDataOut>(message);
  if (reply == nullptr) return;
  events.Get<kUpdateDataEvent>().Emit(reply->result, reply->spaceName, reply->dataId);
}

void ShoalCache::OnNewData2Out(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<NewData2Out>(message);
  if (reply == nullptr) return;
  events.Get<kNewDataEvent>().Emit(reply->result, reply->spaceName, reply->dataId, reply->basic);
}

void ShoalCache::OnQueryData2Out(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<QueryData2Out>(message);
  if (reply != nullptr) events.Get<kQuery2Event>().Emit(*reply);
}

// --- the current query

void ShoalCache::OnQueryDataOut(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<QueryDataOut>(message);
  if (reply == nullptr || reply->number != query.numberD) return;  // a stale query's answer
  // A failure leaves queryReply, queryResults and fetchStates untouched; a success clears the last
  // two, which belonged to the former reply's hits.
  if (reply->result != 0) {
    queryState = kQueryFailed;
  } else {
    queryState = kQueryReplied;
    queryReply = *reply;
    queryResults.clear();
    fetchStates.clear();
  }
  // The 0 stands for the query itself; OnGetArchiveDataOut emits the same event with the id of the
  // fetched item.
  events.Get<kQueryEvent>().Emit(reply->result, 0);
}

void ShoalCache::OnGetArchiveDataOut(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<GetArchiveDataOut>(message);
  if (reply == nullptr) return;
  // One copy serves both the archive listeners and queryResults; the pointer is null when the
  // fetch failed.
  const std::shared_ptr<DataAll> item = reply->result == 0 ? std::make_shared<DataAll>(reply->item) : nullptr;
  events.Get<kArchiveDataEvent>().Emit(reply->result, reply->spaceName, reply->dataId, item);
  // Archive listeners have been told by now, whatever the space; only a reply for the current
  // query's space and one of its hits goes on to the fetch states.
  if (reply->spaceName != query.spaceName) return;
  for (const auto& hit : queryReply.hits) {
    if (hit.first != reply->dataId) continue;
    if (reply->result != 0) {
      fetchStates[reply->dataId] = kFetchFailed;
    } else {
      queryResults[reply->dataId] = item;
      fetchStates[reply->dataId] = kFetched;
    }
    events.Get<kQueryEvent>().Emit(reply->result, reply->dataId);
    // Leaving here gives one query event per reply, and the hits are not touched again after
    // listeners that may have replaced queryReply.
    return;
  }
}

}  // namespace Velmar::Shoal

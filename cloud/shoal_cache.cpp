#include "cloud/shoal_cache.h"

#include <utility>

#include "core/time_util.h"

namespace Velmar::Shoal {

namespace {

template <class Message>
std::shared_ptr<Message> As(const std::shared_ptr<BaseOut>& message) {
  return std::dynamic_pointer_cast<Message>(message);
}

}  // namespace

// --- received-message queue

void ShoalCache::PushReceived(std::shared_ptr<BaseOut> message) {
  MutexLock lock(queueMutex_);
  queue_.push_back(std::move(message));
}

void ShoalCache::PostStatus(int32_t status) { PushReceived(std::make_shared<NotifyStatusOut>(status)); }

std::vector<std::shared_ptr<BaseOut>> ShoalCache::TakeReceived() {
  std::vector<std::shared_ptr<BaseOut>> taken;
  MutexLock lock(queueMutex_);
  taken.swap(queue_);
  return taken;
}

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

std::shared_ptr<DataAll> ShoalCache::ItemFor(int64_t dataId) {
  std::shared_ptr<DataAll>& slot = dataItems[dataId];
  if (slot == nullptr) slot = std::make_shared<DataAll>();
  return slot;
}

void ShoalCache::SaveItem(int64_t dataId, const std::shared_ptr<DataAll>& item) {
  if (store_ != nullptr) store_->SaveDataItem(dataId, item);
}

template <class Set>
void ShoalCache::UpdateVersions(const std::string& spaceName, int64_t dataId, Set&& set) {
  const std::shared_ptr<SubSpace> sub = FindSubscription(spaceName);
  if (sub == nullptr) return;
  set(sub->dataVersions[dataId]);
  changedSpaces.insert(spaceName);
}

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
  events.Get<kMembersEvent>().Emit(reply->spaceName, sub.get(), CacheEvent::kBasicReceived);
  // The message's list, not the SubSpace's, which a listener may have changed.
  LookUpMemberUsers(reply->members);
}

// --- data items

void ShoalCache::OnDataBasicReturn(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<DataBasicReturn>(message);
  if (reply == nullptr) return;
  const std::shared_ptr<DataAll> item = ItemFor(reply->dataId);
  item->basic = reply->part;
  SaveItem(reply->dataId, item);
  const int32_t version = reply->part.version;
  UpdateVersions(reply->spaceName, reply->dataId, [version](DataVersions& v) { v.basicVersion = version; });
  events.Get<kDataEvent>().Emit(reply->spaceName, reply->dataId, CacheEvent::kBasicReceived);
}

void ShoalCache::OnDataBodyReturn(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<DataBodyReturn>(message);
  if (reply == nullptr) return;
  const std::shared_ptr<DataAll> item = ItemFor(reply->dataId);
  item->body = reply->part;
  SaveItem(reply->dataId, item);
  const int32_t version = reply->part.version;
  UpdateVersions(reply->spaceName, reply->dataId, [version](DataVersions& v) { v.bodyVersion = version; });
  events.Get<kDataEvent>().Emit(reply->spaceName, reply->dataId, CacheEvent::kBodyReceived);
}

void ShoalCache::OnDataLogsReturn(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<DataLogsReturn>(message);
  if (reply == nullptr || reply->part.empty()) return;
  const std::shared_ptr<DataAll> item = ItemFor(reply->dataId);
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
  if (reply->result != 0) {
    queryState = kQueryFailed;
  } else {
    queryState = kQueryReplied;
    queryReply = *reply;
    queryResults.clear();
    fetchStates.clear();
  }
  events.Get<kQueryEvent>().Emit(reply->result, 0);
}

void ShoalCache::OnGetArchiveDataOut(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<GetArchiveDataOut>(message);
  if (reply == nullptr) return;
  const std::shared_ptr<DataAll> item = reply->result == 0 ? std::make_shared<DataAll>(reply->item) : nullptr;
  events.Get<kArchiveDataEvent>().Emit(reply->result, reply->spaceName, reply->dataId, item);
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
    return;
  }
}

}  // namespace Velmar::Shoal

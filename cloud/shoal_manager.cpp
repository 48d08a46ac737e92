#include "cloud/shoal_manager.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cloud/identity_checks.h"
#include "cloud/record_codec.h"
#include "cloud/result_reply.h"
#include "cloud/shoal_replies.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/home.h"
#include "core/fixed_buffer.h"
#include "core/kv_table.h"
#include "core/log.h"
#include "core/store_health.h"
#include "core/text_util.h"
#include "core/time_util.h"
#include "net/net_manager.h"

namespace Velmar::Shoal {

namespace {

// The shell always sets the configured host before it connects.
constexpr const char* kDefaultHost = "localhost";
constexpr const char* kCacheFolder = "shoal";
constexpr const char* kSystemFile = "system.cache";
constexpr const char* kDataFile = "data.cache";
constexpr const char* kTableNames[] = {"users", "spaces", "subs", "datas"};

template <class Message>
std::shared_ptr<Message> As(const std::shared_ptr<BaseOut>& message) {
  return std::dynamic_pointer_cast<Message>(message);
}

// The bytes the shared writer holds after an encoder ran, as a buffer the
// tables keep.
std::shared_ptr<FixedBuffer> FinishedBytes() {
  const VBE::Writer::BufferPtr root = VBE::Finish(VBE::SharedWriter());
  auto buffer = std::make_shared<FixedBuffer>();
  if (!buffer->Assign(root->data(), static_cast<int32_t>(root->size()))) return nullptr;
  return buffer;
}

// A stored record as the loaders read it; the empty Slice when there is
// none, or when it holds more than any record may (a cache written before
// the bounds): decoding it could take the program's memory, so it is taken
// as missing, said, and written anew from the service.
VBE::Slice SliceOf(const std::shared_ptr<FixedBuffer>& blob) {
  if (blob == nullptr || blob->empty()) return {};
  const VBE::Slice bytes(blob->data(), static_cast<uint32_t>(blob->size()));
  const std::string over = VBE::CheckBounds(bytes, kMessageBounds);
  if (over.empty()) return bytes;
  LogLine("the cloud cache holds a record with " + over + "; it is taken as missing");
  return {};
}

// Sets aside the subscription records of the cache file at path that hold
// more than any record may, each into a file of its own beside the cache
// (as a damaged value is): they are read whole when their space is
// subscribed, at every start.
void SetAsideOversizedSubscriptions(const std::string& path) {
  if (!FileExists(path)) return;
  KvTable subs;
  if (!subs.Open(path, kTableNames[2])) return;
  std::vector<std::pair<std::string, std::string>> over;
  subs.ForEach([&](const std::string& key, std::shared_ptr<FixedBuffer> value) {
    std::string why = VBE::CheckBounds(VBE::Slice(value->data(), static_cast<uint32_t>(value->size())), kMessageBounds);
    if (!why.empty()) over.emplace_back(key, std::move(why));
  });
  for (const auto& [key, why] : over) {
    subs.SetValueAside(key, "the cloud cache's subscription record", "it holds " + why);
  }
}

AsyncKvDb::Options CacheOptions() {
  AsyncKvDb::Options o;
  o.inMemory = false;
  o.persistent = false;
  o.memoryLimit = -1;
  o.tableLimit = 0;
  o.async = true;
  return o;
}

// Opens one disk table of the cache; one that cannot be used is named.
// beforeOpen runs on a usable file that is not damaged, before the table
// opens it.
void OpenCacheTable(AsyncKvDb& table, const AsyncKvDb::Options& options, const std::string& name,
                    const std::string& path, const std::function<void()>& beforeOpen = {}) {
  constexpr std::string_view kWhat = "the cloud cache";
  if (!SetAsideIfDamaged(path, kWhat)) return;
  if (beforeOpen) beforeOpen();
  std::string why;
  if (table.Open(options, name, path, &why)) return;
  LogLine(std::string(kWhat) + " " + path + " cannot be opened" + (why.empty() ? "" : " (" + why + ")") +
          "; the cloud's data is kept for this run only");
}

// The cache folder lives in the engine's application folder; a program that
// runs without the engine (the probe) finds the same folder.
std::string CacheFolder() {
  std::string base = EngineBaseFolder();
  if (base.empty()) base = InAppFolder("");
  // A refused home has no cache folder: never one in the current folder.
  if (base.empty()) return std::string();
  return WithTrailingBackslash(WithTrailingBackslash(base) + kCacheFolder);
}

// Raises the result event for the plain replies of the listed op codes, each
// cast to its own class.
template <uint16_t... kOps>
bool RaiseResultOf(const std::shared_ptr<BaseOut>& message, Events& events) {
  int32_t result = 0;
  const bool matched = ((message->op == kOps &&
                         [&] {
                           const auto reply = As<ResultReply<kOps>>(message);
                           if (reply != nullptr) result = reply->result;
                           return reply != nullptr;
                         }()) ||
                        ...);
  if (matched) events.Get<kResultEvent>().Emit(message->op, result);
  return matched;
}

bool IsPlainResultOp(uint16_t op) {
  switch (op) {
    case kOpGetVerifyCode:
    case kOpSetUserTags:
    case kOpGetUserBasic:
    case kOpFindUserBasic:
    case kOpCreateSpace:
    case kOpStopSpace:
    case kOpResumeSpace:
    case kOpSetSpaceOtherConfs:
    case kOpGetSpaceBasic:
    case kOpChangeEntryCode:
    case kOpSetSpaceTags:
    case kOpApplyGroup:
    case kOpApplyRole:
    case kOpAuditApply:
    case kOpDeleteMember:
    case kOpDeleteGroup:
    case kOpSetMemberTags:
    case kOpSetGroupTags:
    case kOpSetRoles:
    case kOpFindSpaceBasic:
    case kOpNewData:
    case kOpSetDataTags:
    case kOpSetDataTimes:
    case kOpAddLog:
    case kOpArchiveData:
    case kOpDeleteData:
    case kOpGetData: return true;
    default: return false;
  }
}

}  // namespace

ShoalManager& ShoalManager::Instance() {
  static ShoalManager manager;
  return manager;
}

ShoalManager::ShoalManager() : host(kDefaultHost), cache_(this, this), lastSweepS_(NowSeconds()), cli_(cache_) {
  // Built first, the network manager outlives the program's instance, whose
  // destructor still asks it about the connection.
  NetManager::Instance();
  cache_.onLeftOut = [this](const std::string& news) { NoteLeftOut(news); };
}

ShoalManager::~ShoalManager() {
  SaveChangedSubscriptions(true);
  WriteSession(true);
  stopping_ = true;
  CloseTables();
  ReleaseConnection();
}

void ShoalManager::ReleaseConnection() {
  NetManager& net = NetManager::Instance();
  if (!net.InUse(&cli_)) return;
  if (net.Unregister(&cli_)) return;
  net.Remove(&cli_);
  // The network thread still holds the connection until OnRemoved returned.
  while (net.InUse(&cli_)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ShoalManager::CloseTables() {
  for (const Table t : {kSubs, kSpaces, kUsers, kDatas}) tables_[t].Close();
}

// --- start-up and life cycle

bool ShoalManager::SetMobileNumber(const std::string& mobileNumber) {
  if (mobileNumber == session_.mobileNumber) return false;
  if (!mobileNumber.empty() && !IsMobileNumber(mobileNumber)) return false;
  if (status_ == ShoalStatus::kLoginSent || status_ == ShoalStatus::kLoggedIn) return false;
  session_.mobileNumber = mobileNumber;
  ResetSession();
  bool reconnect = false;
  UnsubscribeAll(reconnect);
  return true;
}

void ShoalManager::OpenCache() {
  const std::string folder = CacheFolder();
  if (folder.empty()) {
    LogLine("the cloud cache has no folder: the home cannot be used; the cloud's data is kept for this run only");
    return;
  }
  if (!EnsureDirectory(folder, true)) {
    LogLine("the cloud cache folder " + folder + " cannot be made (" + std::strerror(errno) +
            "); the cloud's data is kept for this run only");
    return;
  }
  const AsyncKvDb::Options options = CacheOptions();
  AsyncKvDb& users = tables_[kUsers];
  // A damaged cache would fail its reads without a word: it is set aside and
  // a new one fills from the service again. One that cannot be used at all
  // (a folder or a pipe in its place) is named and left; the cloud's data is
  // then kept for this run only.
  if (!users.IsOpen()) {
    OpenCacheTable(users, options, kTableNames[kUsers], folder + kSystemFile,
                   [&] { SetAsideOversizedSubscriptions(folder + kSystemFile); });
  }
  for (const Table t : {kSpaces, kSubs}) {
    if (!tables_[t].IsOpen() && users.IsOpen()) tables_[t].OpenShared(users, options, kTableNames[t]);
  }
  if (!tables_[kDatas].IsOpen()) OpenCacheTable(tables_[kDatas], options, kTableNames[kDatas], folder + kDataFile);
}

bool ShoalManager::Connect() { return NetManager::Instance().Add(&cli_, host, port); }

bool ShoalManager::IsActive() const {
  return status_ != ShoalStatus::kNotConnected && status_ != ShoalStatus::kConnecting;
}

void ShoalManager::Tick() {
  // A flood of pushes must not stall the program: what is not taken within
  // the budget waits for the next tick.
  const Stopwatch budget;
  while (budget.ElapsedMs() < kTickBudgetMs) {
    const std::vector<std::shared_ptr<BaseOut>> read = cache_.PopRead();
    if (read.empty()) break;
    TakeRead(read);
  }
  WriteSession(false);
  SaveChangedSubscriptions(false);
  for (AsyncKvDb& table : tables_) table.Flush();
  CreateSubscriptions();
  if (IsActive()) Heartbeat();
  if (status_ != ShoalStatus::kLoggedIn) return;
  if (!SubscriptionStep()) return;
  FetchStep();
  RefreshStep();
  FetchArchiveData();
}

void ShoalManager::Stop() {
  if (status_ != ShoalStatus::kNotConnected) SetStatus(ShoalStatus::kNotConnected);
  SaveChangedSubscriptions(true);
  WriteSession(true);
  stopping_ = true;
  CloseTables();
  stopping_ = false;
  cache_.spaces.clear();
  cache_.subscribedSpaces.clear();
  cache_.users.clear();
  cache_.pendingUsers.clear();
  cache_.dataItems.clear();
  toFetch_.clear();
  ResetQuery();
  NetManager::Instance().Remove(&cli_);
  cache_.TakeReceived();
}

void ShoalManager::TakeRead(const std::vector<std::shared_ptr<BaseOut>>& read) {
  // Every reply of the read is held to what was asked before any of it is
  // handled: a login that the same read follows with a reply to nothing
  // asked would otherwise be said connected just before the link is
  // refused. The service answered all of the read before it heard of any
  // request that handling it sends, so judging them first changes no count.
  for (const std::shared_ptr<BaseOut>& message : read) {
    if (message == nullptr || message->op == kOpNotifyStatus) continue;
    if (refused_ || !Answers(message)) break;
  }
  for (const std::shared_ptr<BaseOut>& message : read) Dispatch(message);
}

void ShoalManager::Dispatch(const std::shared_ptr<BaseOut>& message) {
  if (message == nullptr) return;
  if (message->op == kOpNotifyStatus) {
    if (const auto notice = As<NotifyStatusOut>(message)) OnStatus(notice->status, notice->link);
    return;
  }
  // What came on a link the service was refused on is not taken; the rest
  // was held to what was asked when its read was taken (TakeRead).
  if (refused_) return;
  switch (message->op) {
    case kOpGetToken: OnGetTokenOut(message); return;
    case kOpLogin: OnLoginOut(message); return;
    case kOpUserBasicReturn: OnUserBasicReturn(message); return;
    case kOpUserSpacesReturn: OnUserSpacesReturn(message); return;
    case kOpGetAllSpaceNames: OnGetAllSpaceNamesOut(message); return;
    case kOpSubscribeSpace: OnSubscribeSpaceOut(message); return;
    case kOpSetDeletedTagToArchiveData:
      if (const auto reply = As<SetDeletedTagToArchiveDataOut>(message)) {
        cache_.events.Get<kResultEvent>().Emit(message->op, reply->result);
      }
      return;
    default: break;
  }
  if (cache_.Handle(message)) return;
  if (IsPlainResultOp(message->op)) RaisePlainResult(message);
}

bool ShoalManager::RaisePlainResult(const std::shared_ptr<BaseOut>& message) {
  return RaiseResultOf<kOpGetVerifyCode, kOpSetUserTags, kOpGetUserBasic, kOpFindUserBasic, kOpCreateSpace,
                       kOpStopSpace, kOpResumeSpace, kOpSetSpaceOtherConfs, kOpGetSpaceBasic, kOpChangeEntryCode,
                       kOpSetSpaceTags, kOpApplyGroup, kOpApplyRole, kOpAuditApply, kOpDeleteMember, kOpDeleteGroup,
                       kOpSetMemberTags, kOpSetGroupTags, kOpSetRoles, kOpFindSpaceBasic, kOpNewData, kOpSetDataTags,
                       kOpSetDataTimes, kOpAddLog, kOpArchiveData, kOpDeleteData, kOpGetData>(message, cache_.events);
}

void ShoalManager::SetStatus(ShoalStatus next) {
  const ShoalStatus previous = status_;
  status_ = next;
  cache_.events.Get<kStatusEvent>().Emit(next, previous);
}

namespace {

// The replies that answer a request of the client, by op code, in words;
// null for a push or a reply to nothing the client asks.
const char* AnswerWords(uint16_t op) {
  switch (op) {
    case kOpGetToken: return "a token reply";
    case kOpLogin: return "a login reply";
    case kOpGetUserBasic: return "a user record reply";
    case kOpGetSpaceBasic: return "a space record reply";
    case kOpSubscribeSpace: return "a subscription reply";
    case kOpGetData: return "a data reply";
    case kOpQueryData: return "a query reply";
    case kOpGetArchiveData: return "an archive reply";
    default: return nullptr;
  }
}

}  // namespace

bool ShoalManager::Answers(const std::shared_ptr<BaseOut>& message) {
  const char* words = AnswerWords(message->op);
  if (words == nullptr) return true;
  const auto asked = asked_.find(message->op);
  if (asked == asked_.end() || asked->second <= 0) {
    RefuseService(std::string(words) + " that answers no request asked");
    return false;
  }
  --asked->second;
  return true;
}

void ShoalManager::RefuseService(const std::string& why) {
  if (refused_) return;
  refused_ = true;
  cli_.Refuse(why);
}

void ShoalManager::NoteLeftOut(const std::string& news) {
  if (!leftOutSaid_.insert(news).second) return;
  cli_.watch().Note(news);
}

void ShoalManager::OnStatus(int32_t status, uint32_t link) {
  // Every notice starts a new link (or ends one): nothing is asked on it yet.
  link_ = link;
  asked_.clear();
  loginsSent_ = 0;
  refused_ = false;
  toFetch_.clear();  // the next subscription lists them again
  const auto next = static_cast<ShoalStatus>(status);
  if (next == status_) return;
  if (next == ShoalStatus::kNotConnected) {
    // The service forgot everything of the lost connection: ask again after
    // the next login.
    for (auto& entry : cache_.subscribedSpaces) entry.second->subscribeState = 0;
    if (cache_.queryState == ShoalCache::kQuerySent) cache_.queryState = ShoalCache::kQueryNone;
    for (auto& entry : cache_.fetchStates) {
      if (entry.second == ShoalCache::kFetchRequested) entry.second = ShoalCache::kFetchToRequest;
    }
  }
  SetStatus(next);
  // A token request that cannot go out ends the link as a failed one: the
  // next attempt waits the growing wait.
  if (status_ == ShoalStatus::kConnected && !RequestToken()) NetManager::Instance().Disconnect(&cli_);
}

void ShoalManager::CreateSubscriptions() {
  const TextSet names = session_.subscribedNames;
  for (const std::string& name : names) {
    if (cache_.subscribedSpaces.count(name) != 0) continue;
    auto sub = std::make_shared<SubSpace>();
    cache_.subscribedSpaces[name] = sub;
    tables_[kSubs].Get(name,
                       [this, name, sub](std::shared_ptr<FixedBuffer> blob) { OnSubscriptionLoaded(name, sub, blob); });
    if (cache_.spaces.count(name) != 0) {
      sub->spaceLoaded = true;
    } else {
      tables_[kSpaces].Get(name,
                           [this, name, sub](std::shared_ptr<FixedBuffer> blob) { OnSpaceLoaded(name, sub, blob); });
    }
  }
}

void ShoalManager::Heartbeat() {
  const int64_t now = NowMilliseconds();
  if (lastHeartbeatMs_ < 0) lastHeartbeatMs_ = now;
  if (now - lastHeartbeatMs_ <= kHeartbeatIntervalMs) return;
  lastHeartbeatMs_ = now;
  SendHeartbeat();
}

bool ShoalManager::SubscriptionStep() {
  std::vector<std::string> dropped;
  for (const auto& [name, sub] : cache_.subscribedSpaces) {
    if (session_.subscribedNames.count(name) == 0) {
      dropped.push_back(name);
      continue;
    }
    if (sub->subscribeState != 0 || !sub->spaceLoaded || !sub->subLoaded || !sub->pendingLoads.empty()) {
      continue;
    }
    const auto space = cache_.spaces.find(name);
    const int32_t spaceVersion =
        space != cache_.spaces.end() && space->second.record ? space->second.record->version : 0;
    sub->subscribeState = SubscribeSpace(name, spaceVersion, sub->members.version) ? 1 : 3;
  }
  bool reconnect = false;
  for (const std::string& name : dropped) Unsubscribe(name, reconnect);
  return !reconnect;
}

void ShoalManager::FetchStep() {
  while (!toFetch_.empty() && status_ == ShoalStatus::kLoggedIn) {
    const auto& [name, id] = toFetch_.front();
    const auto sub = cache_.subscribedSpaces.find(name);
    const DataVersions* wanted = nullptr;
    if (sub != cache_.subscribedSpaces.end()) {
      const auto listed = sub->second->dataVersions.find(id);
      if (listed != sub->second->dataVersions.end()) wanted = &listed->second;
    }
    DataVersions held;
    if (const auto item = cache_.dataItems.find(id); item != cache_.dataItems.end() && item->second) {
      held.logCount = static_cast<int32_t>(item->second->logs.size());
      held.bodyVersion = item->second->body.version;
      held.basicVersion = item->second->basic.version;
    }
    if (wanted != nullptr && held != *wanted) {
      GetDataIn request;
      request.logCount = held.logCount;
      request.bodyVersion = held.bodyVersion;
      request.basicVersion = held.basicVersion;
      request.dataId = id;
      request.spaceName = name;
      // No room on the link yet: the rest goes out with later ticks.
      if (!Send(request)) return;
    }
    toFetch_.pop_front();
  }
}

void ShoalManager::RefreshStep() {
  const int64_t now = NowMilliseconds();
  for (auto& [id, entry] : cache_.users) {
    if (now - entry.timeMs <= kRefreshIntervalMs) continue;
    entry.timeMs = now;
    RequestUserBasic(id, entry.record ? entry.record->version : 0);
  }
  for (auto& [name, entry] : cache_.spaces) {
    if (now - entry.timeMs <= kRefreshIntervalMs) continue;
    entry.timeMs = now;
    RequestSpaceBasic(name, entry.record ? entry.record->version : 0);
  }
}

// --- subscriptions

bool ShoalManager::Subscribe(const std::string& spaceName) {
  if (!IsServiceSpaceName(spaceName)) return false;
  if (!session_.subscribedNames.insert(spaceName).second) return false;
  SaveSession();
  return true;
}

bool ShoalManager::Unsubscribe(const std::string& spaceName, bool& reconnectRequested) {
  if (!IsServiceSpaceName(spaceName)) return false;
  if (session_.subscribedNames.erase(spaceName) == 0) return false;
  SaveSession();
  const auto it = cache_.subscribedSpaces.find(spaceName);
  if (it == cache_.subscribedSpaces.end()) return true;
  const std::shared_ptr<SubSpace> sub = it->second;
  cache_.subscribedSpaces.erase(it);
  cache_.changedSpaces.erase(spaceName);
  for (const auto& entry : sub->dataVersions) DropItem(spaceName, entry.first, CacheEvent::kUnsubscribed);
  tables_[kSubs].Remove(spaceName, {});
  // The service forgets a connection's subscriptions only with the
  // connection.
  if ((sub->subscribeState == 1 || sub->subscribeState == 2) && !reconnectRequested) {
    NetManager::Instance().Reconnect(&cli_);
    reconnectRequested = true;
  }
  return true;
}

void ShoalManager::UnsubscribeAll(bool& reconnectRequested) {
  const TextSet names = session_.subscribedNames;
  for (const std::string& name : names) Unsubscribe(name, reconnectRequested);
}

void ShoalManager::DropItem(const std::string& spaceName, int64_t dataId, CacheEvent kind) {
  cache_.dataItems.erase(dataId);
  RemoveDataItem(dataId);
  cache_.events.Get<kDataEvent>().Emit(spaceName, dataId, kind);
}

// --- requests

bool ShoalManager::Send(const BaseIn& request) {
  if (!request.Validate()) return false;
  request.Encode(VBE::SharedWriter());
  if (!cli_.Send(VBE::FinishSlice(VBE::SharedWriter()))) return false;
  // A request's reply carries its op code; the heartbeat's is consumed on
  // the network thread.
  if (request.op != kOpHeartbeat) ++asked_[request.op];
  return true;
}

bool ShoalManager::RequestToken() {
  if (status_ != ShoalStatus::kConnected) return false;
  GetTokenIn request;
  request.Compose(session_.token);
  return Send(request);
}

bool ShoalManager::Login(const std::string& verifyCode) {
  if (status_ != ShoalStatus::kConnected && status_ != ShoalStatus::kLoginNeeded) return false;
  // No more logins on a link whose logins were refused: the next comes with
  // the next link, after the growing wait.
  if (refused_ || loginsSent_ >= kLoginsPerLink) return false;
  LoginIn request;
  request.spaceListVersion = session_.userSpaces.version;
  request.userVersion = session_.own.version;
  request.verifyCode = verifyCode;
  request.mobileNumber = session_.mobileNumber;
  request.deviceId = EngineDeviceId();
  request.token = session_.token;
  if (Send(request)) {
    ++loginsSent_;
    SetStatus(ShoalStatus::kLoginSent);
    return true;
  }
  if (status_ != ShoalStatus::kLoginNeeded) SetStatus(ShoalStatus::kLoginNeeded);
  return false;
}

bool ShoalManager::SendHeartbeat() {
  if (!IsActive()) return false;
  return Send(HeartbeatIn());
}

bool ShoalManager::RequestUserBasic(int64_t userId, int32_t version) {
  if (status_ != ShoalStatus::kLoggedIn || userId <= 0) return false;
  return Send(GetUserBasicIn(userId, version));
}

bool ShoalManager::RequestSpaceBasic(const std::string& spaceName, int32_t version) {
  if (status_ != ShoalStatus::kLoggedIn) return false;
  GetSpaceBasicIn request;
  request.spaceName = spaceName;
  request.version = version;
  return IsServiceSpaceName(spaceName) && Send(request);
}

bool ShoalManager::SubscribeSpace(const std::string& spaceName, int32_t spaceVersion, int32_t membersVersion) {
  if (status_ != ShoalStatus::kLoggedIn || !IsServiceSpaceName(spaceName)) return false;
  SubscribeSpaceIn request;
  request.spaceName = spaceName;
  request.spaceVersion = spaceVersion;
  request.membersVersion = membersVersion;
  return Send(request);
}

void ShoalManager::FetchArchiveData() {
  if (status_ != ShoalStatus::kLoggedIn || cache_.query.spaceName.empty()) return;
  if (cache_.queryState == ShoalCache::kQuerySent || cache_.queryState == ShoalCache::kQueryFailed) return;
  for (const auto& entry : cache_.fetchStates) {
    if (entry.second == ShoalCache::kFetchFailed) return;
  }
  if (cache_.queryState == ShoalCache::kQueryNone) {
    cache_.queryState = Send(cache_.query) ? ShoalCache::kQuerySent : ShoalCache::kQueryFailed;
    return;
  }
  for (const auto& hit : cache_.queryReply.hits) {
    const int64_t id = hit.first;
    const auto [state, added] = cache_.fetchStates.try_emplace(id, ShoalCache::kFetchRequested);
    if (!added) {
      if (state->second != ShoalCache::kFetchToRequest) continue;
      state->second = ShoalCache::kFetchRequested;
    }
    if (status_ != ShoalStatus::kLoggedIn || id <= 0 || !IsServiceSpaceName(cache_.query.spaceName)) continue;
    GetArchiveDataIn request;
    request.spaceName = cache_.query.spaceName;
    request.dataId = id;
    Send(request);
  }
}

void ShoalManager::SetQuery(const QueryDataIn& query) {
  ResetQuery();
  cache_.query = query;
}

void ShoalManager::ResetQuery() {
  cache_.query = QueryDataIn();
  cache_.queryReply = QueryDataOut();
  cache_.queryReply.result = 0;
  cache_.queryResults.clear();
  cache_.fetchStates.clear();
  cache_.queryState = ShoalCache::kQueryNone;
}

// --- reply handlers

void ShoalManager::OnGetTokenOut(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<GetTokenOut>(message);
  if (reply == nullptr) return;
  if (reply->result != 0) {
    RefuseService("the token request refused (result " + std::to_string(reply->result) + ")");
    return;
  }
  if (!IsSessionToken(reply->token)) {
    // Taken, it would make every login fail without a word.
    RefuseService("a token of " + std::to_string(reply->token.size()) + " bytes where one of " +
                  std::to_string(kTokenBytes) + " belongs");
    return;
  }
  if (reply->token != session_.token) {
    session_.token = reply->token;
    SaveSession();
  }
  Login("");
}

void ShoalManager::OnLoginOut(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<LoginOut>(message);
  if (reply == nullptr) return;
  if (reply->result != 0) {
    cache_.events.Get<kResultEvent>().Emit(kOpLogin, reply->result);
    SetStatus(ShoalStatus::kLoginNeeded);
    // The application may try once more with a code (from its status
    // listener); a login that is not tried again, or refused again, ends the
    // link, and the next comes after the growing wait.
    if (status_ == ShoalStatus::kLoginNeeded) {
      RefuseService("the login refused (result " + std::to_string(reply->result) + ")");
    }
    return;
  }
  // Taken, and said connected, only while the link it came on is open: a
  // login handled after its link ended would report a link that is gone.
  // The next link logs in afresh.
  if (!cli_.LinkProven(link_)) return;
  if (reply->userId != session_.userId) {
    session_.userId = reply->userId;
    SaveSession();
  }
  SetStatus(ShoalStatus::kLoggedIn);
}

namespace {

// Roughly what a user record takes: its text and its tags.
size_t RecordBytes(const UserBasic& user) {
  size_t bytes = user.text.size();
  for (const auto& [key, value] : user.tags) bytes += key.size() + value.size();
  return bytes;
}

}  // namespace

std::string ShoalManager::UsersLeftOut() {
  return "more than " + std::to_string(kMaxUsers) + " users: the users beyond them are not kept";
}

void ShoalManager::OnUserBasicReturn(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<UserBasicReturn>(message);
  if (reply == nullptr) return;
  if (RecordBytes(reply->user) > kMaxUserRecordBytes) {
    NoteLeftOut("a user record of more than " + ByteCountText(kMaxUserRecordBytes) + " is not kept");
    return;
  }
  if (cache_.users.count(reply->userId) == 0 && cache_.users.size() + cache_.pendingUsers.size() >= kMaxUsers &&
      reply->userId != session_.userId) {
    NoteLeftOut(UsersLeftOut());
    return;
  }
  if (reply->userId == session_.userId) {
    session_.own = reply->user;
    SaveSession();
  }
  ShoalCache::UserEntry& entry = cache_.users[reply->userId];
  if (entry.record == nullptr) {
    entry.record = std::make_shared<UserBasic>(reply->user);
  } else {
    *entry.record = reply->user;  // in place: listeners' pointers see it
  }
  entry.timeMs = NowMilliseconds();
  const std::shared_ptr<UserBasic> record = entry.record;
  SaveUser(reply->userId, record);
  cache_.events.Get<kUserEvent>().Emit(reply->userId, record, CacheEvent::kBasicReceived);
}

void ShoalManager::OnUserSpacesReturn(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<UserSpacesReturn>(message);
  if (reply == nullptr) return;
  if (reply->spaces.names.size() > kMaxUserSpaces) {
    NoteLeftOut("a list of the user's spaces of more than " + std::to_string(kMaxUserSpaces) + " names is not kept");
    return;
  }
  session_.userSpaces = reply->spaces;
  SaveSession();
  for (auto& [name, sub] : cache_.subscribedSpaces) {
    if (sub->subscribeState == 3 && session_.userSpaces.names.count(name) != 0) sub->subscribeState = 0;
  }
  cache_.events.Get<kUserSpacesEvent>().Emit(session_.userSpaces);
}

void ShoalManager::OnGetAllSpaceNamesOut(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<GetAllSpaceNamesOut>(message);
  if (reply != nullptr) cache_.events.Get<kSpaceNamesEvent>().Emit(reply->result, reply->names);
}

void ShoalManager::OnSubscribeSpaceOut(const std::shared_ptr<BaseOut>& message) {
  const auto reply = As<SubscribeSpaceOut>(message);
  if (reply == nullptr) return;
  const auto it = cache_.subscribedSpaces.find(reply->spaceName);
  if (it == cache_.subscribedSpaces.end()) return;
  const std::shared_ptr<SubSpace> sub = it->second;
  const std::string name = reply->spaceName;
  if (reply->result != 0) {
    sub->subscribeState = 3;
    for (const auto& entry : sub->dataVersions) {
      if (cache_.dataItems.count(entry.first) != 0) DropItem(name, entry.first, CacheEvent::kDropped);
    }
    sub->dataVersions.clear();
    sub->members = SpaceMembers();
    tables_[kSubs].Remove(name, {});
  } else {
    sub->subscribeState = 2;
    const DataVersionMap previous = sub->dataVersions;
    sub->dataVersions = reply->dataVersions;
    MarkSubscriptionChanged(name);
    for (const auto& entry : previous) {
      if (reply->dataVersions.count(entry.first) == 0 && cache_.dataItems.count(entry.first) != 0) {
        DropItem(name, entry.first, CacheEvent::kDropped);
      }
    }
    if (status_ == ShoalStatus::kLoggedIn && IsServiceSpaceName(name)) {
      for (const auto& entry : reply->dataVersions) {
        if (entry.first > 0) toFetch_.emplace_back(name, entry.first);
      }
      FetchStep();
    }
  }
  cache_.events.Get<kSubscribeResultEvent>().Emit(reply->result, name);
}

// --- cache lookups and queries

std::shared_ptr<UserBasic> ShoalManager::GetUser(int64_t userId) {
  if (const auto it = cache_.users.find(userId); it != cache_.users.end()) return it->second.record;
  if (cache_.pendingUsers.count(userId) == 0 && cache_.users.size() + cache_.pendingUsers.size() >= kMaxUsers) {
    NoteLeftOut(UsersLeftOut());
    return nullptr;
  }
  if (!tables_[kUsers].IsOpen()) {
    RequestUserBasic(userId, 0);
    return nullptr;
  }
  if (!cache_.pendingUsers.insert(userId).second) return nullptr;
  tables_[kUsers].Get(std::to_string(userId),
                      [this, userId](std::shared_ptr<FixedBuffer> blob) { OnUserLoaded(userId, blob); });
  return nullptr;
}

void ShoalManager::RequestMemberUsers(const SubSpace& sub) {
  std::vector<int64_t> ids;
  for (const auto& entry : sub.members.usersB) ids.push_back(entry.first);
  for (const auto& entry : sub.members.keyed) ids.push_back(entry.second.id);
  for (const auto& entry : sub.members.usersA) ids.push_back(entry.first);
  for (const int64_t id : ids) GetUser(id);
}

void ShoalManager::MarkSubscriptionChanged(const std::string& spaceName) { cache_.changedSpaces.insert(spaceName); }

bool ShoalManager::QueryData(const std::string& spaceName, std::map<int64_t, std::shared_ptr<DataAll>>& out,
                             const std::function<bool(std::shared_ptr<DataAll>)>& filter) {
  const auto it = cache_.subscribedSpaces.find(spaceName);
  if (it == cache_.subscribedSpaces.end()) return false;
  for (const auto& entry : it->second->dataVersions) {
    const auto item = cache_.dataItems.find(entry.first);
    if (item == cache_.dataItems.end()) continue;
    if (filter && !filter(item->second)) continue;
    out[entry.first] = item->second;
  }
  return true;
}

bool ShoalManager::IsSpaceSynced(const std::string& spaceName) const {
  const auto it = cache_.subscribedSpaces.find(spaceName);
  if (it == cache_.subscribedSpaces.end() || it->second->subscribeState != 2) return false;
  for (const auto& [id, wanted] : it->second->dataVersions) {
    const auto item = cache_.dataItems.find(id);
    if (item == cache_.dataItems.end() || item->second == nullptr) return false;
    const DataAll& data = *item->second;
    if (static_cast<int32_t>(data.logs.size()) != wanted.logCount || data.body.version != wanted.bodyVersion ||
        data.basic.version != wanted.basicVersion) {
      return false;
    }
  }
  return true;
}

// --- disk writes

void ShoalManager::SaveChangedSubscriptions(bool force) {
  if (cache_.changedSpaces.empty()) return;
  const int64_t now = NowSeconds();
  if (!force && now - lastSweepS_ < kSaveSweepIntervalS) return;
  for (const std::string& name : cache_.changedSpaces) {
    const auto it = cache_.subscribedSpaces.find(name);
    if (it != cache_.subscribedSpaces.end()) SaveSubscription(name, it->second);
  }
  cache_.changedSpaces.clear();
  lastSweepS_ = now;
}

void ShoalManager::Write(Table table, const std::string& key) {
  std::shared_ptr<FixedBuffer> bytes = FinishedBytes();
  if (bytes != nullptr) tables_[table].Set(key, std::move(bytes), {});
}

void ShoalManager::SaveUser(int64_t userId, const std::shared_ptr<UserBasic>& user) {
  if (user == nullptr) return;
  VBE::SharedWriter().Reset();
  WriteUserBasic(VBE::SharedWriter(), *user);
  Write(kUsers, std::to_string(userId));
}

void ShoalManager::SaveSpace(const std::string& spaceName, const std::shared_ptr<SpaceBasic>& space) {
  if (space == nullptr) return;
  VBE::SharedWriter().Reset();
  WriteSpaceBasic(VBE::SharedWriter(), *space);
  Write(kSpaces, spaceName);
}

void ShoalManager::SaveSubscription(const std::string& spaceName, const std::shared_ptr<SubSpace>& sub) {
  if (sub == nullptr) return;
  VBE::SharedWriter().Reset();
  WriteSubSpace(VBE::SharedWriter(), *sub);
  Write(kSubs, spaceName);
}

void ShoalManager::SaveData(int64_t dataId, const std::shared_ptr<DataAll>& item) {
  if (item == nullptr) return;
  VBE::SharedWriter().Reset();
  WriteDataAll(VBE::SharedWriter(), *item);
  Write(kDatas, std::to_string(dataId));
}

void ShoalManager::RemoveDataItem(int64_t dataId) { tables_[kDatas].Remove(std::to_string(dataId), {}); }

void Session::Save() const {
  VBE::Writer& w = VBE::SharedWriter();
  w.Reset();
  WriteSession(w, *this);
  const VBE::Writer::BufferPtr root = VBE::Finish(w);
  SettingsStore().SetBinary(ShoalManager::kSessionKey, root->data(), root->size());
}

void Session::Reset() {
  userId = 0;
  own = UserBasic();
  userSpaces = UserSpaces();
  Save();
}

void ShoalManager::SaveSession() { sessionChanged_ = true; }

void ShoalManager::WriteSession(bool force) {
  if (!sessionChanged_) return;
  const int64_t now = NowSeconds();
  // The clock going back writes at once rather than never.
  if (!force && now >= lastSessionWriteS_ && now - lastSessionWriteS_ < kSessionSaveIntervalS) return;
  session_.Save();
  sessionChanged_ = false;
  lastSessionWriteS_ = now;
}

void ShoalManager::ResetSession() { session_.Reset(); }

// --- disk read answers

bool ShoalManager::IsCurrent(const std::string& spaceName, const std::shared_ptr<SubSpace>& sub) const {
  if (stopping_) return false;
  const auto it = cache_.subscribedSpaces.find(spaceName);
  return it != cache_.subscribedSpaces.end() && it->second == sub;
}

void ShoalManager::OnSubscriptionLoaded(const std::string& spaceName, const std::shared_ptr<SubSpace>& sub,
                                        const std::shared_ptr<FixedBuffer>& blob) {
  if (!IsCurrent(spaceName, sub)) return;
  sub->subLoaded = true;
  SubSpace stored;
  const VBE::Slice bytes = SliceOf(blob);
  if (bytes.empty() || !ReadSubSpace(bytes, stored)) {
    sub->members = SpaceMembers();
    sub->dataVersions.clear();
    return;
  }
  sub->members = std::move(stored.members);
  sub->dataVersions = std::move(stored.dataVersions);
  for (const auto& entry : sub->dataVersions) sub->pendingLoads.insert(entry.first);
  // Copied: a read on a closed table answers at once and changes the set.
  const DataVersionMap listed = sub->dataVersions;
  for (const auto& entry : listed) {
    const int64_t id = entry.first;
    tables_[kDatas].Get(std::to_string(id), [this, spaceName, sub, id](std::shared_ptr<FixedBuffer> data) {
      OnDataLoaded(spaceName, sub, id, data);
    });
  }
  cache_.events.Get<kMembersEvent>().Emit(spaceName, sub.get(), CacheEvent::kLoaded);
  if (IsCurrent(spaceName, sub)) RequestMemberUsers(*sub);
}

void ShoalManager::OnDataLoaded(const std::string& spaceName, const std::shared_ptr<SubSpace>& sub, int64_t dataId,
                                const std::shared_ptr<FixedBuffer>& blob) {
  if (!IsCurrent(spaceName, sub)) return;
  sub->pendingLoads.erase(dataId);
  const VBE::Slice bytes = SliceOf(blob);
  if (cache_.dataItems.count(dataId) == 0 && !bytes.empty()) {
    auto item = std::make_shared<DataAll>();
    if (ReadDataAll(bytes, *item)) {
      cache_.dataItems[dataId] = item;
      cache_.events.Get<kDataEvent>().Emit(spaceName, dataId, CacheEvent::kLoaded);
    }
  }
  if (IsCurrent(spaceName, sub) && sub->pendingLoads.empty()) {
    cache_.events.Get<kSpaceLoadedEvent>().Emit(spaceName);
  }
}

void ShoalManager::OnSpaceLoaded(const std::string& spaceName, const std::shared_ptr<SubSpace>& sub,
                                 const std::shared_ptr<FixedBuffer>& blob) {
  if (!IsCurrent(spaceName, sub)) return;
  sub->spaceLoaded = true;
  const VBE::Slice bytes = SliceOf(blob);
  if (bytes.empty() || cache_.spaces.count(spaceName) != 0) return;
  auto record = std::make_shared<SpaceBasic>();
  if (!ReadSpaceBasic(bytes, *record)) return;
  cache_.spaces[spaceName] = ShoalCache::SpaceEntry{record, NowMilliseconds()};
  cache_.events.Get<kSpaceEvent>().Emit(spaceName, record, CacheEvent::kLoaded);
}

void ShoalManager::OnUserLoaded(int64_t userId, const std::shared_ptr<FixedBuffer>& blob) {
  cache_.pendingUsers.erase(userId);
  if (stopping_) return;
  const VBE::Slice bytes = SliceOf(blob);
  auto record = std::make_shared<UserBasic>();
  if (bytes.empty() || !ReadUserBasic(bytes, *record)) {
    RequestUserBasic(userId, 0);
    return;
  }
  RequestUserBasic(userId, record->version);
  cache_.users[userId] = ShoalCache::UserEntry{record, NowMilliseconds()};
  cache_.events.Get<kUserEvent>().Emit(userId, record, CacheEvent::kLoaded);
}

// --- listeners

namespace {

// Disconnects a listener id from event table `index` (each table has its own
// type, so the index picks it at run time).
template <size_t... kIndex>
void DisconnectFrom(Events& events, size_t index, int32_t id, std::index_sequence<kIndex...>) {
  ((index == kIndex ? events.Get<kIndex>().Disconnect(id) : void()), ...);
}

struct StatusListenerSlot {
  std::function<void(ShoalStatus, ShoalStatus)> listener;
  int32_t id = 0;
};

StatusListenerSlot& ApplicationStatusListener() {
  static StatusListenerSlot slot;
  return slot;
}

}  // namespace

void SetStatusListener(std::function<void(ShoalStatus, ShoalStatus)> listener) {
  StatusListenerSlot& slot = ApplicationStatusListener();
  auto& table = ShoalManager::Instance().events().Get<kStatusEvent>();
  if (slot.id != 0) table.Disconnect(slot.id);
  slot.id = 0;
  slot.listener = std::move(listener);
  if (slot.listener) slot.id = table.Connect(slot.listener);
}

ShoalObserver::~ShoalObserver() {
  for (int slot = 0; slot < CallbackTable::kSlotCount; ++slot) {
    if (slots_.Id(slot) == 0) continue;
    DisconnectFrom(manager_.events(), static_cast<size_t>(slot), slots_.Id(slot),
                   std::make_index_sequence<kEventCount>());
  }
}

void ShoalObserver::SetDataListener(std::function<void(const std::string&)> listener) {
  auto& table = manager_.events().Get<kSpaceLoadedEvent>();
  if (slots_.Id(kSpaceLoadedEvent) != 0) table.Disconnect(slots_.Id(kSpaceLoadedEvent));
  slots_.Clear(kSpaceLoadedEvent);
  if (!listener) return;
  const int32_t id = table.Connect(listener);
  slots_.Set(kSpaceLoadedEvent, std::move(listener), id);
}

}  // namespace Velmar::Shoal

#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cloud/cache_records.h"
#include "cloud/shoal_cache.h"
#include "cloud/shoal_cli.h"
#include "cloud/shoal_requests.h"
#include "core/async_kv_db.h"
#include "core/callback_table.h"

namespace Velmar {
class FixedBuffer;
}

namespace Velmar::Shoal {

// The program's one way to the cloud data service. It owns the connection,
// the login session, the in-memory cache (ShoalCache) with its fifteen event
// tables, and the four disk tables that mirror the cache so that subscribed
// spaces are usable without a connection.
//
// Life cycle as the shell runs it: set host and port, SetMobileNumber,
// OpenCache, Connect, then Tick every 10 ms and Stop at shutdown (before the
// network thread stops). Everything runs on the UI thread inside Tick or a
// call made from it; the network thread only appends to the cache's
// received-message queue. A manager destroyed while its connection is still
// registered first waits for the network thread to let go of it.
//
// The service is held to what it was asked: a reply is taken only for a
// request of its kind sent on the current link and not yet answered (a login
// reply only for the login sent, a token reply only for the token asked; an
// accepted login only while its link is still open, ShoalCli::LinkProven),
// a token must be one (16 characters), and a login refused once more after
// the application's second try ends the link; anything else is said as a
// wrong answer and ends the link as a failed one (the network thread's
// growing wait), and what else came on it is not taken. The messages of one
// read of the connection are judged together before any of them is handled,
// so a login is not said connected when its read also holds a reply that
// ends the link. Each tick takes whole reads for at most kTickBudgetMs (the
// rest waits for the next tick, and the connection stops reading while too
// much waits), writes the
// session at most every kSessionSaveIntervalS, and keeps at most kMaxUsers
// user records of at most kMaxUserRecordBytes each and kMaxUserSpaces names
// of the user's spaces: what goes beyond is said once and neither kept nor
// stored.
class ShoalManager : public CacheStore, public UserLookup {
 public:
  static constexpr uint16_t kDefaultPort = 8917;
  static constexpr int64_t kHeartbeatIntervalMs = 5000;
  static constexpr int64_t kRefreshIntervalMs = 30000;
  static constexpr int64_t kSaveSweepIntervalS = 10;
  static constexpr int64_t kTickBudgetMs = 5;
  static constexpr int64_t kSessionSaveIntervalS = 5;
  static constexpr size_t kMaxUsers = 1000;
  static constexpr size_t kMaxUserSpaces = 1000;
  static constexpr size_t kMaxUserRecordBytes = 256u << 10;
  // Logins sent on one link: the automatic one and the application's one
  // retry with a code.
  static constexpr int kLoginsPerLink = 2;
  static constexpr const char* kSessionKey = "Velmar.Shoal";

  // The program's instance, built on first use.
  static ShoalManager& Instance();

  ShoalManager();
  ~ShoalManager() override;
  ShoalManager(const ShoalManager&) = delete;
  ShoalManager& operator=(const ShoalManager&) = delete;

  // --- start-up and life cycle

  // Takes a configured mobile number that differs from the session's: it
  // must be empty or pass IsMobileNumber, and is only taken while no login
  // is sent or accepted; then the session is reset and every space
  // unsubscribed. Returns whether the session took it.
  bool SetMobileNumber(const std::string& mobileNumber);
  // Makes the cache folder ("shoal/" in the engine's folder, else in the
  // data folder; a file in its place is set aside) and opens the tables that
  // are not open yet. A damaged cache file is set aside first, with a log
  // line naming it, and made anew. A table that cannot be opened (a folder,
  // a pipe or a link that loops in its file's place, left as it is) stays
  // closed, with a log line: the manager then works from memory.
  void OpenCache();
  // Registers the connection with the network thread for host:port.
  bool Connect();
  // The periodic step: received messages, deferred save, disk answers,
  // subscriptions, heartbeat, refreshes and the query.
  void Tick();
  // Status 0, forced save, tables closed, maps and query emptied, connection
  // removed, queue emptied. The session and the listeners stay.
  void Stop();

  bool IsActive() const;
  ShoalStatus status() const { return status_; }

  // --- subscriptions

  // Adds a space name (1 to 32 characters) to the session's subscribed
  // names; the subscription itself follows in later ticks.
  bool Subscribe(const std::string& spaceName);
  // Removes the name, its SubSpace, its items (memory and disk) and its disk
  // record. Sets reconnectRequested when it had to drop the connection so
  // the service forgets the subscription (at most once per flag).
  bool Unsubscribe(const std::string& spaceName, bool& reconnectRequested);
  void UnsubscribeAll(bool& reconnectRequested);

  // --- requests (false: not sent, nothing changed)

  bool RequestToken();
  bool Login(const std::string& verifyCode);
  bool SendHeartbeat();
  bool RequestUserBasic(int64_t userId, int32_t version);
  bool RequestSpaceBasic(const std::string& spaceName, int32_t version);
  bool SubscribeSpace(const std::string& spaceName, int32_t spaceVersion, int32_t membersVersion);
  // The query step: sends the current query, then fetches its hits.
  void FetchArchiveData();
  // Replaces the current query (which the query step then sends) and forgets
  // the previous one's reply, results and fetch states.
  void SetQuery(const QueryDataIn& query);
  void ResetQuery();

  // --- reply handlers (a reply of another class is ignored)

  void OnGetTokenOut(const std::shared_ptr<BaseOut>& message);
  void OnLoginOut(const std::shared_ptr<BaseOut>& message);
  void OnUserBasicReturn(const std::shared_ptr<BaseOut>& message);
  void OnUserSpacesReturn(const std::shared_ptr<BaseOut>& message);
  void OnGetAllSpaceNamesOut(const std::shared_ptr<BaseOut>& message);
  void OnSubscribeSpaceOut(const std::shared_ptr<BaseOut>& message);

  // --- cache lookups and queries

  // The user's record when in memory; otherwise starts one disk read (or,
  // without a users table, a request to the service) and returns empty.
  std::shared_ptr<UserBasic> GetUser(int64_t userId) override;
  void RequestMemberUsers(const SubSpace& sub);
  void MarkSubscriptionChanged(const std::string& spaceName);
  // Adds the space's cached items that pass the filter (all when empty) to
  // out; false, out untouched, when the space is not subscribed.
  bool QueryData(const std::string& spaceName, std::map<int64_t, std::shared_ptr<DataAll>>& out,
                 const std::function<bool(std::shared_ptr<DataAll>)>& filter);
  // True when the subscription is confirmed and every listed item is cached
  // at the listed versions.
  bool IsSpaceSynced(const std::string& spaceName) const;

  // --- disk writes

  // Writes the changed SubSpaces: forced, or when 10 s passed since the
  // last sweep.
  void SaveChangedSubscriptions(bool force);
  void SaveUser(int64_t userId, const std::shared_ptr<UserBasic>& user);
  void SaveSpace(const std::string& spaceName, const std::shared_ptr<SpaceBasic>& space) override;
  void SaveSubscription(const std::string& spaceName, const std::shared_ptr<SubSpace>& sub);
  void SaveData(int64_t dataId, const std::shared_ptr<DataAll>& item);
  void SaveDataItem(int64_t dataId, const std::shared_ptr<DataAll>& item) override { SaveData(dataId, item); }
  void RemoveDataItem(int64_t dataId) override;

  // --- disk read answers (run inside Tick by the tables' Flush)

  void OnSubscriptionLoaded(const std::string& spaceName, const std::shared_ptr<SubSpace>& sub,
                            const std::shared_ptr<FixedBuffer>& blob);
  void OnDataLoaded(const std::string& spaceName, const std::shared_ptr<SubSpace>& sub, int64_t dataId,
                    const std::shared_ptr<FixedBuffer>& blob);
  void OnSpaceLoaded(const std::string& spaceName, const std::shared_ptr<SubSpace>& sub,
                     const std::shared_ptr<FixedBuffer>& blob);
  void OnUserLoaded(int64_t userId, const std::shared_ptr<FixedBuffer>& blob);

  // --- parts

  ShoalCache& cache() { return cache_; }
  const ShoalCache& cache() const { return cache_; }
  Events& events() { return cache_.events; }
  Session& session() { return session_; }
  ShoalCli& connection() { return cli_; }
  // Marks the session changed: it is stored under "Velmar.Shoal" in the
  // settings store by the next tick at least kSessionSaveIntervalS after the
  // last write, and by Stop.
  void SaveSession();
  // Stores the changed session now, or when due.
  void WriteSession(bool force);
  // Forgets the login (user id, own record, user spaces) and saves.
  void ResetSession();

  std::string host;
  uint16_t port = kDefaultPort;

 private:
  // Table indexes, in the order they are flushed.
  enum Table : size_t { kUsers = 0, kSpaces = 1, kSubs = 2, kDatas = 3, kTableCount = 4 };

  // Judges every message of one read (Answers) and then handles them in
  // order (Dispatch): once the service is refused on its link nothing of
  // the read is handled.
  void TakeRead(const std::vector<std::shared_ptr<BaseOut>>& read);
  void Dispatch(const std::shared_ptr<BaseOut>& message);
  // Takes a reply only for a request of its kind still unanswered on this
  // link; otherwise refuses the service. True when the message may go on.
  bool Answers(const std::shared_ptr<BaseOut>& message);
  // Says why the service is refused and ends the link as a failed one;
  // nothing more that came on it is taken.
  void RefuseService(const std::string& why);
  // Says once per kind what the cache bounds left out.
  void NoteLeftOut(const std::string& news);
  static std::string UsersLeftOut();
  void OnStatus(int32_t status, uint32_t link);
  void SetStatus(ShoalStatus next);
  bool RaisePlainResult(const std::shared_ptr<BaseOut>& message);
  void CreateSubscriptions();
  void Heartbeat();
  // Sends the due subscriptions and unsubscribes dropped names; false when
  // an unsubscription asked for a reconnection (the tick then ends).
  bool SubscriptionStep();
  void RefreshStep();
  // Asks for the items a subscription listed that the cache lacks at their
  // versions, as many as the link takes now.
  void FetchStep();
  bool Send(const BaseIn& request);
  void DropItem(const std::string& spaceName, int64_t dataId, CacheEvent kind);
  // Whether the answer belongs to a SubSpace that is still subscribed.
  bool IsCurrent(const std::string& spaceName, const std::shared_ptr<SubSpace>& sub) const;
  void Write(Table table, const std::string& key);
  void CloseTables();
  void ReleaseConnection();

  ShoalCache cache_;
  Session session_;
  ShoalStatus status_ = ShoalStatus::kNotConnected;
  int64_t lastSweepS_ = 0;
  int64_t lastHeartbeatMs_ = -1;  // -1: the heartbeat step has not run yet
  bool stopping_ = false;         // disk answers during Stop change nothing
  // The current link: requests sent and not yet answered, by op code;
  // logins sent; whether the service was refused on it (what still comes
  // on it is dropped until the next status notice).
  std::map<uint16_t, int64_t> asked_;
  uint32_t link_ = 0;  // the number the link came up with (0: none)
  int loginsSent_ = 0;
  bool refused_ = false;
  bool sessionChanged_ = false;
  int64_t lastSessionWriteS_ = 0;
  std::set<std::string> leftOutSaid_;  // the bounds' news said once
  // Items to ask for, (space, data id) in the subscription's order.
  std::deque<std::pair<std::string, int64_t>> toFetch_;
  AsyncKvDb tables_[kTableCount];
  ShoalCli cli_;
};

// The application's single status listener (event table 0 of Instance):
// replaces the previous one; an empty function only removes it.
void SetStatusListener(std::function<void(ShoalStatus, ShoalStatus)> listener);

// A component of every object that listens to the manager: one slot per
// event table; the destructor releases every used slot.
// REQUIRES: the manager outlives the observer; UI thread.
class ShoalObserver {
 public:
  explicit ShoalObserver(ShoalManager& manager = ShoalManager::Instance()) : manager_(manager) {}
  ~ShoalObserver();
  ShoalObserver(const ShoalObserver&) = delete;
  ShoalObserver& operator=(const ShoalObserver&) = delete;

  // Listens to the space-loaded event (replacing a previous listener; an
  // empty function only removes it).
  void SetDataListener(std::function<void(const std::string&)> listener);

 private:
  ShoalManager& manager_;
  CallbackTable slots_;
};

}  // namespace Velmar::Shoal

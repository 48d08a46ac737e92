// The cloud client manager against a fake service on loopback (real network
// thread, manual clock), across restarts on the same cache folder, and its
// edge cases driven through the received-message queue without a service.
#include "cloud/shoal_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cloud/record_codec.h"
#include "core/async_kv_db.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "core/fixed_buffer.h"
#include "core/kv_table.h"
#include "core/time_util.h"
#include "net/net_manager.h"
#include "tests/cloud/fake_shoal_service.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/temp_folder.h"

namespace Velmar::Shoal {
namespace {

using test::FakeShoalService;
using StatusPair = std::pair<int, int>;

constexpr const char* kDeviceId = "0011223344556677";
constexpr const char* kMobile = "13800138000";
// More than the network thread's reconnect spacing.
constexpr int64_t kPastReconnectSpacingMs = 6000;

DataAll MakeItem(int32_t basicVersion, int32_t bodyVersion, size_t bodyBytes = 8) {
  DataAll item;
  item.basic.version = basicVersion;
  item.basic.type = "plan";
  item.body.version = bodyVersion;
  item.body.bytes.assign(bodyBytes, 0x5A);
  return item;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A synchronous view of one cache table, for seeding and checking the disk.
class DiskTable {
 public:
  DiskTable(const std::string& file, const std::string& table) {
    AsyncKvDb::Options o;
    o.memoryLimit = -1;
    o.tableLimit = 0;
    db_.Open(o, table, file);
  }
  ~DiskTable() { db_.Close(); }
  std::shared_ptr<FixedBuffer> Get(const std::string& key) {
    std::shared_ptr<FixedBuffer> out;
    db_.Get(key, [&out](std::shared_ptr<FixedBuffer> b) { out = std::move(b); });
    return out;
  }
  void Set(const std::string& key, const std::vector<uint8_t>& bytes) {
    auto b = std::make_shared<FixedBuffer>();
    b->Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    db_.Set(key, b, {});
  }
  void Remove(const std::string& key) { db_.Remove(key, {}); }

 private:
  AsyncKvDb db_;
};

template <class Encode>
std::vector<uint8_t> Encoded(Encode encode) {
  VBE::Writer w;
  encode(w);
  const auto root = VBE::Finish(w);
  return *root;
}

class ShoalManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    SetEngineBaseFolder(home_.path() + "/");
    SetEngineDeviceId(kDeviceId);
    OpenSettingsStoreAt(home_.File("settings.db"));
  }
  void TearDown() override {
    if (manager_) manager_->Stop();
    NetManager::Instance().Stop();
    manager_.reset();
    CloseSettingsStore();
    SetEngineBaseFolder("");
  }

  // A manager on the test folder, its tables open, recording status events.
  ShoalManager& NewManager(uint16_t port = 0) {
    if (manager_) manager_->Stop();
    manager_.reset();
    manager_ = std::make_unique<ShoalManager>();
    manager_->host = "127.0.0.1";
    manager_->port = port;
    manager_->SetMobileNumber(kMobile);
    manager_->OpenCache();
    statuses_.clear();
    manager_->events().Get<kStatusEvent>().Connect(
        [this](ShoalStatus now, ShoalStatus before) { statuses_.emplace_back(int(now), int(before)); });
    return *manager_;
  }

  // Ticks every 2 ms until pred holds or timeoutMs of real time passed.
  bool TickUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      manager_->Tick();
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
  }

  // Connects, stepping the clock past the reconnect spacing until logged in.
  bool LogIn() {
    NetManager::Instance().Start();
    manager_->Connect();
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (TickUntil([&] { return manager_->status() == ShoalStatus::kLoggedIn; }, 1500)) return true;
      clock_.AdvanceMs(kPastReconnectSpacingMs);
    }
    return false;
  }

  void Push(std::shared_ptr<BaseOut> m) { manager_->cache().PushReceived(std::move(m)); }
  void PostStatus(int s) { manager_->cache().PostStatus(s); }
  // Status 5 without a service: connected (the token request cannot go out),
  // then an accepted login.
  void ForceLoggedIn() {
    PostStatus(2);
    auto login = std::make_shared<LoginOut>();
    login->result = 0;
    login->userId = 9;
    Push(login);
    manager_->Tick();
    ASSERT_EQ(manager_->status(), ShoalStatus::kLoggedIn);
  }

  testdata::TempFolder home_{"shoal-manager"};
  ScopedManualClock clock_;
  std::unique_ptr<ShoalManager> manager_;
  std::vector<StatusPair> statuses_;
};

// --- loopback against the fake service

TEST_F(ShoalManagerTest, LogsInSubscribesFetchesAndFollowsDeletions) {
  FakeShoalService service;
  ASSERT_TRUE(service.ok());
  const std::string space = Repeat("航道", 3);
  service.SetItem(space, 101, MakeItem(1, 2));
  service.SetItem(space, 102, MakeItem(3, 4));
  ShoalManager& m = NewManager(service.port());
  ASSERT_TRUE(m.Subscribe(space));

  ASSERT_TRUE(LogIn());
  EXPECT_EQ(statuses_, (std::vector<StatusPair>{{1, 0}, {2, 1}, {4, 2}, {5, 4}}));
  const auto logins = service.Requests<LoginIn>(kOpLogin);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].verifyCode, "");
  EXPECT_EQ(logins[0].token, test::kServiceToken);
  EXPECT_EQ(m.session().userId, test::kServiceUserId);

  ASSERT_TRUE(TickUntil([&] { return m.IsSpaceSynced(space); }));
  const auto subscribes = service.Requests<SubscribeSpaceIn>(kOpSubscribeSpace);
  ASSERT_EQ(subscribes.size(), 1u);
  EXPECT_EQ(subscribes[0].spaceName, space);
  const auto sub = m.cache().subscribedSpaces.at(space);
  EXPECT_TRUE(sub->subLoaded && sub->spaceLoaded);  // the disk reads came first
  EXPECT_EQ(service.Count(kOpGetData), 2u);
  std::map<int64_t, std::shared_ptr<DataAll>> items;
  ASSERT_TRUE(m.QueryData(space, items, {}));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items.at(102)->basic.version, 3);

  DataDeletedReturn deleted;
  deleted.spaceName = space;
  deleted.dataId = 101;
  ASSERT_TRUE(service.Push(deleted));
  ASSERT_TRUE(TickUntil([&] { return m.cache().dataItems.count(101) == 0; }));
  m.Stop();
  DiskTable datas(home_.path() + "/shoal/data.cache", "datas");
  EXPECT_EQ(datas.Get("101"), nullptr);
  EXPECT_NE(datas.Get("102"), nullptr);
}

TEST_F(ShoalManagerTest, RefusedTokenReconnects) {
  FakeShoalService service;
  service.SetTokenResult(7);
  NewManager(service.port());
  NetManager::Instance().Start();
  manager_->Connect();
  ASSERT_TRUE(TickUntil([&] { return service.Count(kOpGetToken) >= 1; }));
  clock_.AdvanceMs(kPastReconnectSpacingMs);
  ASSERT_TRUE(TickUntil([&] { return service.Connections() >= 2; }));
  EXPECT_EQ(service.Count(kOpLogin), 0u);
}

TEST_F(ShoalManagerTest, RefusedLoginWaitsForACodeAndOnlyHeartbeats) {
  FakeShoalService service;
  service.SetLoginResult(12);
  ShoalManager& m = NewManager(service.port());
  std::vector<StatusPair> results;
  m.events().Get<kResultEvent>().Connect([&](int32_t op, int32_t code) { results.emplace_back(op, code); });
  ASSERT_TRUE(m.Subscribe("harbour"));
  NetManager::Instance().Start();
  m.Connect();
  ASSERT_TRUE(TickUntil([&] { return m.status() == ShoalStatus::kLoginNeeded; }));
  EXPECT_EQ(results, (std::vector<StatusPair>{{kOpLogin, 12}}));
  EXPECT_EQ(statuses_.back(), StatusPair(3, 4));

  for (size_t beat = 1; beat <= 3; ++beat) {
    clock_.AdvanceMs(ShoalManager::kHeartbeatIntervalMs + 1);
    ASSERT_TRUE(TickUntil([&] { return service.Count(kOpHeartbeat) == beat; })) << beat;
  }
  EXPECT_EQ(service.Count(kOpSubscribeSpace) + service.Count(kOpGetUserBasic) + service.Count(kOpGetSpaceBasic), 0u);

  // Codes: a bad one fails in place (already 3: no event), a good one goes out.
  const size_t events = statuses_.size();
  EXPECT_FALSE(m.Login("12345"));
  EXPECT_FALSE(m.Login("12a4"));
  EXPECT_EQ(statuses_.size(), events);
  EXPECT_TRUE(m.Login("123456"));
  EXPECT_EQ(statuses_.back(), StatusPair(4, 3));
  EXPECT_FALSE(m.Login("1234"));  // status 4: refused, nothing raised
  EXPECT_EQ(statuses_.size(), events + 1);
}

// --- restart on the same cache folder

TEST_F(ShoalManagerTest, RestartLoadsTheCacheOfflineAndSubscribesWhenTheServiceIsBack) {
  const std::string space = "pilots";
  {
    FakeShoalService service;
    service.SetItem(space, 101, MakeItem(1, 2));
    service.SetItem(space, 102, MakeItem(1, 5));
    ShoalManager& m = NewManager(service.port());
    m.Subscribe(space);
    ASSERT_TRUE(LogIn());
    ASSERT_TRUE(TickUntil([&] { return m.IsSpaceSynced(space); }));
    m.Stop();  // writes the subscription marked less than 10 s ago
    NetManager::Instance().Stop();
  }
  const uint16_t port = Velmar::test::UnusedLoopbackPort();
  ShoalManager& m = NewManager(port);
  int membersLoaded = 0;
  int spaceLoaded = 0;
  std::vector<int64_t> loaded;
  m.events().Get<kMembersEvent>().Connect(
      [&](const std::string&, SubSpace*, CacheEvent kind) { membersLoaded += kind == CacheEvent::kLoaded; });
  m.events().Get<kDataEvent>().Connect([&](const std::string&, int64_t id, CacheEvent kind) {
    if (kind == CacheEvent::kLoaded) loaded.push_back(id);
  });
  ShoalObserver observer(m);
  observer.SetDataListener([&](const std::string& name) { spaceLoaded += name == space; });
  m.Subscribe(space);
  NetManager::Instance().Start();
  m.Connect();
  ASSERT_TRUE(TickUntil([&] { return spaceLoaded == 1; }));
  EXPECT_EQ(membersLoaded, 1);
  EXPECT_EQ(loaded, (std::vector<int64_t>{101, 102}));
  EXPECT_NE(m.status(), ShoalStatus::kLoggedIn);

  FakeShoalService back(port);
  ASSERT_TRUE(back.ok());
  back.SetItem(space, 101, MakeItem(1, 2));
  back.SetItem(space, 102, MakeItem(1, 5));
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(TickUntil([&] { return m.IsSpaceSynced(space); }));
  EXPECT_EQ(back.Count(kOpSubscribeSpace), 1u);
  EXPECT_EQ(back.Count(kOpGetData), 0u);  // the disk held every item at its version
  EXPECT_EQ(spaceLoaded, 1);
}

struct DamagedDisk {
  const char* name;
  bool corruptSubs;    // element 1 of the "subs" blob is an odd flat map
  bool dropFirstItem;  // "datas" lacks the first listed id
  int spaceLoadedEvents;
  std::vector<int64_t> loadedIds;
};

class ShoalManagerDamagedDiskTest : public ShoalManagerTest, public ::testing::WithParamInterface<DamagedDisk> {};

TEST_P(ShoalManagerDamagedDiskTest, StillCompletesTheLoadAndSubscribes) {
  const DamagedDisk& c = GetParam();
  const std::string space = "pilots";
  NewManager().Stop();  // the tables exist on disk now
  {
    SubSpace stored;
    stored.members.version = 4;
    stored.members.usersA[31] = MemberEntry{};
    stored.dataVersions[101] = DataVersions{0, 2, 1};
    stored.dataVersions[102] = DataVersions{0, 2, 1};
    DiskTable subs(home_.path() + "/shoal/system.cache", "subs");
    if (c.corruptSubs) {
      subs.Set(space, Encoded([&](VBE::Writer& w) {
                 w.Command('A');
                 WriteSpaceMembers(w, stored.members);
                 w.Command('A');
                 w.WriteInt(101);
                 w.Command('C');
                 w.Command('C');
               }));
    } else {
      subs.Set(space, Encoded([&](VBE::Writer& w) { WriteSubSpace(w, stored); }));
    }
    DiskTable datas(home_.path() + "/shoal/data.cache", "datas");
    for (const int64_t id : {101, 102}) {
      if (id == 101 && c.dropFirstItem) continue;
      datas.Set(std::to_string(id), Encoded([&](VBE::Writer& w) { WriteDataAll(w, MakeItem(1, 2)); }));
    }
  }
  ShoalManager& m = NewManager();
  int spaceLoaded = 0;
  std::vector<int64_t> loaded;
  m.events().Get<kSpaceLoadedEvent>().Connect([&](const std::string&) { ++spaceLoaded; });
  m.events().Get<kDataEvent>().Connect([&](const std::string&, int64_t id, CacheEvent) { loaded.push_back(id); });
  m.Subscribe(space);
  ASSERT_TRUE(TickUntil([&] {
    const auto it = manager_->cache().subscribedSpaces.find(space);
    return it != manager_->cache().subscribedSpaces.end() && it->second->subLoaded &&
           it->second->pendingLoads.empty() && it->second->spaceLoaded;
  }));
  for (int i = 0; i < 20; ++i) manager_->Tick();
  EXPECT_EQ(spaceLoaded, c.spaceLoadedEvents);
  EXPECT_EQ(loaded, c.loadedIds);
  const auto& sub = *manager_->cache().subscribedSpaces.at(space);
  EXPECT_EQ(sub.members.version, c.corruptSubs ? 0 : 4);

  // Logged in, the subscription goes out (it cannot be sent without a service).
  ForceLoggedIn();
  manager_->Tick();
  EXPECT_EQ(sub.subscribeState, 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShoalManagerDamagedDiskTest,
                         ::testing::Values(DamagedDisk{"intact", false, false, 1, {101, 102}},
                                           DamagedDisk{"corrupt_subs", true, false, 0, {}},
                                           DamagedDisk{"missing_datas", false, true, 1, {102}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- edge cases without a service

TEST_F(ShoalManagerTest, RepeatedPostedStatusRaisesOneEvent) {
  NewManager();
  for (const int s : {0, 0, 1}) PostStatus(s);
  manager_->Tick();
  EXPECT_EQ(statuses_, (std::vector<StatusPair>{{1, 0}}));
  manager_->Stop();
  manager_->Stop();  // already 0: nothing more
  EXPECT_EQ(statuses_.back(), StatusPair(0, 1));
  EXPECT_EQ(statuses_.size(), 2u);
}

TEST_F(ShoalManagerTest, SubscribeChecksTheNameLength) {
  ShoalManager& m = NewManager();
  struct Case {
    std::string name;
    bool taken;
  };
  const Case cases[] = {
      {Repeat("港", 32), true},  // 96 bytes, 32 characters
      {Repeat("湾", 33), false}, {"", false},
      {Repeat("港", 32), false},                                          // already subscribed
      {Repeat("a", 32), true},   {Repeat("a", 31) + "\xFF" + "b", true},  // counting stops at the bad byte
  };
  for (const Case& c : cases) EXPECT_EQ(m.Subscribe(c.name), c.taken) << c.name;
  m.Stop();
  EXPECT_EQ(m.session().subscribedNames.size(), 3u);  // Stop keeps the session
  Session saved;
  std::vector<uint8_t> blob;
  ASSERT_GT(SettingsStore().GetBinary(ShoalManager::kSessionKey, blob), 0);
  ASSERT_TRUE(ReadSession(VBE::Slice(blob.data(), static_cast<uint32_t>(blob.size())), saved));
  EXPECT_EQ(saved.subscribedNames, m.session().subscribedNames);
  EXPECT_EQ(saved.mobileNumber, kMobile);
}

TEST_F(ShoalManagerTest, UnsubscribingReconnectsOnlyForSpacesTheServiceKnows) {
  struct Case {
    std::vector<uint8_t> states;
    bool reconnect;
  };
  const Case cases[] = {{{2, 1}, true}, {{3}, false}, {{0, 3}, false}, {{2}, true}};
  for (const Case& c : cases) {
    ShoalManager& m = NewManager();
    std::vector<int64_t> dropped;
    m.events().Get<kDataEvent>().Connect([&](const std::string&, int64_t id, CacheEvent kind) {
      if (kind == CacheEvent::kUnsubscribed) dropped.push_back(id);
    });
    for (size_t i = 0; i < c.states.size(); ++i) m.Subscribe("s" + std::to_string(i));
    m.Tick();
    for (size_t i = 0; i < c.states.size(); ++i) {
      auto& sub = *m.cache().subscribedSpaces.at("s" + std::to_string(i));
      sub.subscribeState = c.states[i];
      sub.dataVersions[int64_t(100 + i)] = {};
      m.cache().dataItems[int64_t(100 + i)] = std::make_shared<DataAll>();
    }
    bool reconnect = false;
    m.UnsubscribeAll(reconnect);
    EXPECT_EQ(reconnect, c.reconnect);
    EXPECT_TRUE(m.cache().subscribedSpaces.empty());
    EXPECT_TRUE(m.cache().dataItems.empty());
    EXPECT_EQ(dropped.size(), c.states.size());
  }
}

TEST_F(ShoalManagerTest, RecordsAreRefreshedAfterThirtySeconds) {
  ShoalManager& m = NewManager();
  ForceLoggedIn();
  const int64_t stored = NowMilliseconds();
  m.cache().spaces["s"] = {std::make_shared<SpaceBasic>(), stored};
  m.cache().users[5] = {std::make_shared<UserBasic>(), stored};
  struct Step {
    int64_t advanceMs;
    bool refreshed;
  };
  for (const Step& s : {Step{29000, false}, Step{1001, true}}) {
    clock_.AdvanceMs(s.advanceMs);
    m.Tick();
    const int64_t expected = s.refreshed ? NowMilliseconds() : stored;
    EXPECT_EQ(m.cache().spaces["s"].timeMs, expected) << s.advanceMs;
    EXPECT_EQ(m.cache().users[5].timeMs, expected) << s.advanceMs;
  }
}

TEST_F(ShoalManagerTest, ChangedSubscriptionsAreWrittenInSweeps) {
  ShoalManager& m = NewManager();
  m.Subscribe("s");
  ASSERT_TRUE(TickUntil([&] { return m.cache().subscribedSpaces.at("s")->subLoaded; }));
  auto& changed = m.cache().changedSpaces;
  m.Tick();
  EXPECT_TRUE(changed.empty());  // nothing marked: the sweep time stays
  struct Step {
    int64_t advanceMs;
    bool mark;
    bool written;
  };
  const Step steps[] = {
      {10000, true, true},  // quiet for 10 s: the first change goes at once
      {3000, true, false},  // within 10 s of that write: waits
      {6000, false, false},
      {1000, false, true},  // 10 s after the write
  };
  for (const Step& s : steps) {
    clock_.AdvanceMs(s.advanceMs);
    if (s.mark) m.MarkSubscriptionChanged("s");
    m.Tick();
    EXPECT_EQ(changed.empty(), s.written) << s.advanceMs;
  }
  m.cache().subscribedSpaces.at("s")->members.version = 42;
  m.MarkSubscriptionChanged("s");
  m.Tick();
  EXPECT_FALSE(changed.empty());
  m.Stop();  // the forced sweep
  DiskTable subs(home_.path() + "/shoal/system.cache", "subs");
  SubSpace stored;
  const auto blob = subs.Get("s");
  ASSERT_NE(blob, nullptr);
  ASSERT_TRUE(ReadSubSpace(VBE::Slice(blob->data(), static_cast<uint32_t>(blob->size())), stored));
  EXPECT_EQ(stored.members.version, 42);
}

TEST_F(ShoalManagerTest, UserLookupReadsTheDiskOnce) {
  NewManager().Stop();
  {
    DiskTable users(home_.path() + "/shoal/system.cache", "users");
    UserBasic u;
    u.version = 6;
    u.text = "pilot";
    users.Set("5", Encoded([&](VBE::Writer& w) { WriteUserBasic(w, u); }));
  }
  ShoalManager& m = NewManager();
  int loads = 0;
  m.events().Get<kUserEvent>().Connect(
      [&](int64_t, std::shared_ptr<UserBasic>, CacheEvent kind) { loads += kind == CacheEvent::kLoaded; });
  EXPECT_EQ(m.GetUser(5), nullptr);
  EXPECT_EQ(m.GetUser(5), nullptr);
  EXPECT_EQ(m.cache().pendingUsers.size(), 1u);
  ASSERT_TRUE(TickUntil([&] { return m.cache().pendingUsers.empty(); }));
  for (int i = 0; i < 10; ++i) m.Tick();
  EXPECT_EQ(loads, 1);
  ASSERT_NE(m.GetUser(5), nullptr);
  EXPECT_EQ(m.GetUser(5)->text, "pilot");
}

TEST_F(ShoalManagerTest, AStaleQueryAnswerIsIgnored) {
  ShoalManager& m = NewManager();
  QueryDataIn query;
  query.spaceName = "s";
  query.numberD = 7;
  m.SetQuery(query);
  int answers = 0;
  m.events().Get<kQueryEvent>().Connect([&](int32_t, int64_t) { ++answers; });
  for (const int64_t serial : {6, 7}) {
    auto reply = std::make_shared<QueryDataOut>();
    reply->number = serial;
    reply->result = 0;
    reply->hits = {{11, 0}};
    Push(reply);
    m.Tick();
    EXPECT_EQ(answers, serial == 7 ? 1 : 0) << serial;
  }
  EXPECT_EQ(m.cache().queryState, ShoalCache::kQueryReplied);
  ForceLoggedIn();  // the query step then requests each hit once
  m.Tick();
  EXPECT_EQ(m.cache().fetchStates.at(11), ShoalCache::kFetchRequested);
  m.Stop();
  EXPECT_EQ(m.cache().query.spaceName, "");
}

TEST_F(ShoalManagerTest, ADiskAnswerForAnUnsubscribedSpaceChangesNothing) {
  NewManager().Stop();
  {
    SubSpace stored;
    stored.members.version = 4;
    DiskTable subs(home_.path() + "/shoal/system.cache", "subs");
    subs.Set("s", Encoded([&](VBE::Writer& w) { WriteSubSpace(w, stored); }));
  }
  ShoalManager& m = NewManager();
  int events = 0;
  m.events().Get<kMembersEvent>().Connect([&](const std::string&, SubSpace*, CacheEvent) { ++events; });
  m.Subscribe("s");
  m.Tick();  // the reads are asked for
  bool reconnect = false;
  m.Unsubscribe("s", reconnect);
  m.Subscribe("s");
  ASSERT_TRUE(TickUntil([&] { return m.cache().subscribedSpaces.at("s")->subLoaded; }));
  // The first read found the record, but its SubSpace is gone; the second
  // read came after the unsubscription removed the record.
  EXPECT_EQ(events, 0);
  EXPECT_EQ(m.cache().subscribedSpaces.at("s")->members.version, 0);
}

TEST_F(ShoalManagerTest, SubscriptionRepliesDropWhatTheSpaceNoLongerLists) {
  struct Case {
    const char* name;
    std::string space;  // the reply's
    int32_t result;
    std::vector<int64_t> dropped;
    uint8_t state;
    int resultEvents;
  };
  const Case cases[] = {
      {"accepted_without_1", "s", 0, {1}, 2, 1},
      {"refused", "s", 5, {1, 2}, 3, 1},
      {"unknown_space", "t", 0, {}, 1, 0},
  };
  for (const Case& c : cases) {
    ShoalManager& m = NewManager();
    m.Subscribe("s");
    m.Tick();
    auto& sub = *m.cache().subscribedSpaces.at("s");
    sub.subscribeState = 1;
    for (const int64_t id : {1, 2}) {
      sub.dataVersions[id] = DataVersions{0, 2, 1};
      m.cache().dataItems[id] = std::make_shared<DataAll>(MakeItem(1, 2));
    }
    std::vector<int64_t> dropped;
    int resultEvents = 0;
    m.events().Get<kDataEvent>().Connect([&](const std::string&, int64_t id, CacheEvent kind) {
      if (kind == CacheEvent::kDropped) dropped.push_back(id);
    });
    m.events().Get<kSubscribeResultEvent>().Connect([&](int32_t, const std::string&) { ++resultEvents; });
    auto reply = std::make_shared<SubscribeSpaceOut>();
    reply->spaceName = c.space;
    reply->result = c.result;
    reply->dataVersions[2] = DataVersions{0, 2, 1};
    Push(reply);
    m.Tick();
    EXPECT_EQ(dropped, c.dropped) << c.name;
    EXPECT_EQ(sub.subscribeState, c.state) << c.name;
    EXPECT_EQ(resultEvents, c.resultEvents) << c.name;
    EXPECT_EQ(m.cache().dataItems.size(), 2 - c.dropped.size()) << c.name;
  }
}

TEST_F(ShoalManagerTest, AMobileNumberThatFailsThePatternLeavesTheSessionAlone) {
  ShoalManager& m = NewManager();  // configured with a valid number
  m.Subscribe("s");
  const Session before = m.session();
  for (const char* bad : {"23800138000", "1380013800", "1380013800a"}) {
    EXPECT_FALSE(m.SetMobileNumber(bad)) << bad;
    EXPECT_EQ(m.session(), before) << bad;
  }
  EXPECT_TRUE(m.SetMobileNumber("13900139000"));
  EXPECT_TRUE(m.session().subscribedNames.empty());  // a new user starts over
}

}  // namespace
}  // namespace Velmar::Shoal

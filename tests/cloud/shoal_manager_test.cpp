// The cloud client manager against a fake service on loopback (real network
// thread, manual clock), across restarts on the same cache folder, and its
// edge cases driven through the received-message queue without a service.
#include "cloud/shoal_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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
#include "tests/support/log_lines.h"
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

  void Push(std::shared_ptr<BaseOut> m) { manager_->cache().PushReceived(std::move(m), 0); }
  void PostStatus(int s) { manager_->cache().PostStatus(s, 0); }
  // The service's token reply and an accepted login of user 9, as if
  // received.
  void PushTokenAndLogin() {
    auto token = std::make_shared<GetTokenOut>();
    token->result = 0;
    token->token = test::kServiceToken;
    Push(token);
    auto login = std::make_shared<LoginOut>();
    login->result = 0;
    login->userId = 9;
    Push(login);
  }
  // Status 5 without a service: the connection registered with a network
  // thread that does not run (requests are queued, never sent), connected,
  // a token and the login accepted. Unless it stays registered, the
  // connection is taken out again, so that no later request can go out.
  void ForceLoggedIn(bool stayRegistered = false) {
    ASSERT_FALSE(NetManager::Instance().IsRunning());
    ASSERT_TRUE(manager_->Connect());
    manager_->connection().OnConnected();
    PushTokenAndLogin();
    manager_->Tick();
    ASSERT_EQ(manager_->status(), ShoalStatus::kLoggedIn);
    if (!stayRegistered) NetManager::Instance().Unregister(&manager_->connection());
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

// A subscription listing more items than the link takes at once: they are
// asked for as the link takes them, over later ticks, and none is left out.
TEST_F(ShoalManagerTest, ASubscriptionsItemsAreAskedForAsTheLinkTakesThem) {
  FakeShoalService service;
  ASSERT_TRUE(service.ok());
  constexpr int64_t kItems = 6000;  // their requests exceed the send queue
  for (int64_t id = 1; id <= kItems; ++id) service.SetItem("bay", id, MakeItem(1, 2));
  ShoalManager& m = NewManager(service.port());
  ASSERT_TRUE(m.Subscribe("bay"));
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(TickUntil([&] { return m.cache().dataItems.size() == size_t(kItems); }, 60000));
  EXPECT_EQ(service.Count(kOpGetData), size_t(kItems));
}

// A link that takes nothing (here: the network thread does not run, so the
// queue never drains) does not hold the tick that asks for the items.
TEST_F(ShoalManagerTest, ALinkThatTakesNothingDoesNotHoldTheTick) {
  ShoalManager& m = NewManager();
  m.Subscribe("bay");
  m.Tick();
  ForceLoggedIn(true);
  ASSERT_TRUE(m.SubscribeSpace("bay", 0, 0));
  auto reply = std::make_shared<SubscribeSpaceOut>();
  reply->spaceName = "bay";
  reply->result = 0;
  for (int64_t id = 1; id <= 6000; ++id) reply->dataVersions[id] = DataVersions{0, 2, 1};
  Push(reply);
  m.Tick();
  m.Tick();
  EXPECT_EQ(m.status(), ShoalStatus::kLoggedIn);
}

// A refused token is said and ends the link as a failed one: the next
// connection comes after the growing wait, and no login goes out meanwhile.
TEST_F(ShoalManagerTest, ARefusedTokenIsSaidAndTheNextLinkWaits) {
  FakeShoalService service;
  service.SetTokenResult(7);
  NewManager(service.port());
  Velmar::test::LogLines lines;
  manager_->connection().watch().SetLogSink(lines.Sink());
  NetManager::Instance().Start();
  manager_->Connect();
  ASSERT_TRUE(TickUntil([&] { return lines.Has("answers wrongly: the token request refused (result 7)"); }));
  clock_.AdvanceMs(5000);
  for (int i = 0; i < 20; ++i) manager_->Tick();
  EXPECT_EQ(service.Connections(), 1);
  clock_.AdvanceMs(1000);
  ASSERT_TRUE(TickUntil([&] { return service.Connections() >= 2; }));
  EXPECT_EQ(service.Count(kOpLogin), 0u);
  manager_->connection().watch().SetLogSink(nullptr);
}

// A refused login may be tried once more on the same link, with a code (as
// the shell does from its status listener: a bad code fails in place); a
// login refused again, or not tried again, ends the link as a failed one,
// said with the service's address, and the next link comes after the
// growing wait.
TEST_F(ShoalManagerTest, ARefusedLoginIsTriedOnceMoreWithACodeThenTheLinkEnds) {
  FakeShoalService service;
  service.SetLoginResult(12);
  ShoalManager& m = NewManager(service.port());
  Velmar::test::LogLines lines;
  m.connection().watch().SetLogSink(lines.Sink());
  std::vector<StatusPair> results;
  m.events().Get<kResultEvent>().Connect([&](int32_t op, int32_t code) { results.emplace_back(op, code); });
  std::vector<bool> retried;
  m.events().Get<kStatusEvent>().Connect([&](ShoalStatus now, ShoalStatus) {
    if (now != ShoalStatus::kLoginNeeded) return;
    EXPECT_FALSE(m.Login("12a4"));  // no code: fails in place, nothing raised
    retried.push_back(m.Login("123456"));
  });
  ASSERT_TRUE(m.Subscribe("harbour"));
  NetManager::Instance().Start();
  m.Connect();
  const std::string said = "cloud data service tcp:127.0.0.1:" + std::to_string(service.port()) +
                           " answers wrongly: the login refused (result 12) (trying again)";
  ASSERT_TRUE(TickUntil([&] { return lines.Has(said); }));
  EXPECT_EQ(service.Count(kOpLogin), 2u);
  EXPECT_EQ(retried, (std::vector<bool>{true, false}));
  EXPECT_EQ(results, (std::vector<StatusPair>{{kOpLogin, 12}, {kOpLogin, 12}}));
  const auto logins = service.Requests<LoginIn>(kOpLogin);
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[1].verifyCode, "123456");
  EXPECT_EQ(m.status(), ShoalStatus::kLoginNeeded);
  EXPECT_FALSE(m.Login("123456")) << "no more logins on this link";
  EXPECT_EQ(service.Count(kOpSubscribeSpace) + service.Count(kOpGetUserBasic) + service.Count(kOpGetSpaceBasic), 0u);

  clock_.AdvanceMs(5000);
  for (int i = 0; i < 20; ++i) m.Tick();
  EXPECT_EQ(service.Connections(), 1);
  clock_.AdvanceMs(1000);
  ASSERT_TRUE(TickUntil([&] { return service.Count(kOpLogin) == 4; }));
  EXPECT_EQ(service.Connections(), 2);
  EXPECT_EQ(lines.Lines(), std::vector<std::string>{said}) << "said once";
  m.connection().watch().SetLogSink(nullptr);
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

  // Logged in, the subscription goes out with the tick of the login.
  ForceLoggedIn();
  EXPECT_EQ(sub.subscribeState, 1);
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

// A login handled after its link ended (the service closed the link right
// after answering it) is neither taken nor said: the end is the last word on
// that link. The next link's login, handled while it is open, is both.
TEST_F(ShoalManagerTest, ALoginHandledAfterItsLinkEndedIsNeitherTakenNorSaid) {
  ShoalManager& m = NewManager(9917);
  Velmar::test::LogLines lines;
  m.connection().watch().SetLogSink(lines.Sink());
  ASSERT_TRUE(m.Connect());  // the network thread does not run: requests are queued
  ShoalCli& link = m.connection();
  const std::string name = "cloud data service tcp:127.0.0.1:9917";
  link.OnConnected();
  PushTokenAndLogin();
  link.OnConnectionLost("127.0.0.1", 9917, "the peer closed the connection", false);
  m.Tick();
  EXPECT_EQ(m.status(), ShoalStatus::kLoginSent);
  EXPECT_EQ(m.session().userId, 0);
  EXPECT_EQ(lines.Lines(),
            std::vector<std::string>{name + " cannot be reached: the peer closed the connection (trying again)"});

  EXPECT_TRUE(link.BeforeConnect());
  link.OnConnected();
  PushTokenAndLogin();
  m.Tick();
  EXPECT_EQ(m.status(), ShoalStatus::kLoggedIn);
  EXPECT_EQ(m.session().userId, 9);
  EXPECT_EQ(lines.Lines().back(), name + " connected");
  m.connection().watch().SetLogSink(nullptr);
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
  ForceLoggedIn(true);
  // Two queries sent; the first one's answer comes after the second went.
  QueryDataIn query;
  query.spaceName = "s";
  for (const int64_t serial : {6, 7}) {
    query.numberD = serial;
    m.SetQuery(query);
    m.Tick();
    ASSERT_EQ(m.cache().queryState, ShoalCache::kQuerySent);
  }
  NetManager::Instance().Unregister(&m.connection());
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
  m.Tick();  // the query step then requests each hit once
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
    ForceLoggedIn(true);
    ASSERT_TRUE(m.SubscribeSpace(c.space, 0, 0));
    NetManager::Instance().Unregister(&m.connection());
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

// A flood of pushes does not hold the program: a tick takes them for its
// budget of time (here each push takes 2 ms) and leaves the rest, in order,
// to the next ticks.
TEST_F(ShoalManagerTest, EachTickTakesPushesForItsBudgetAndLeavesTheRest) {
  ShoalManager& m = NewManager();
  std::vector<int64_t> seen;
  m.events().Get<kDataEvent>().Connect([&](const std::string&, int64_t id, CacheEvent) {
    seen.push_back(id);
    clock_.AdvanceMs(2);
  });
  for (int64_t id = 1; id <= 7; ++id) {
    auto body = std::make_shared<DataBodyReturn>();
    body->spaceName = "bay";
    body->dataId = id;
    Push(body);
  }
  for (const std::vector<int64_t>& after : {std::vector<int64_t>{1, 2, 3}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6, 7}}) {
    m.Tick();
    EXPECT_EQ(seen, after);
  }
}

// Every change of the session is written, but at most every 5 s: the first
// at once, the next ones together 5 s after it, the last by Stop.
TEST_F(ShoalManagerTest, TheSessionIsWrittenAtMostEveryFiveSeconds) {
  ShoalManager& m = NewManager();
  const auto stored = [] {
    Session saved;
    std::vector<uint8_t> blob;
    if (SettingsStore().GetBinary(ShoalManager::kSessionKey, blob) <= 0) return -1;
    if (!ReadSession(VBE::Slice(blob.data(), static_cast<uint32_t>(blob.size())), saved)) return -2;
    return saved.userSpaces.version;
  };
  const struct {
    int64_t advanceMs;
    int32_t pushed;  // the version of the user's spaces pushed, 0 for none
    int32_t written;
  } steps[] = {{0, 1, 1}, {1000, 2, 1}, {3000, 3, 1}, {1000, 0, 3}, {1000, 4, 3}};
  for (const auto& step : steps) {
    clock_.AdvanceMs(step.advanceMs);
    if (step.pushed != 0) {
      auto spaces = std::make_shared<UserSpacesReturn>();
      spaces->spaces.version = step.pushed;
      Push(spaces);
    }
    m.Tick();
    EXPECT_EQ(stored(), step.written) << step.advanceMs;
  }
  m.Stop();
  EXPECT_EQ(stored(), 4);
}

// What the service pushes beyond what a user's records, the user's spaces
// and the user cache may hold is neither kept nor stored, and said once; a
// user beyond the cache is not looked up either.
TEST_F(ShoalManagerTest, PushesBeyondTheUserBoundsAreNeitherKeptNorStored) {
  ShoalManager& m = NewManager();
  Velmar::test::LogLines lines;
  m.connection().watch().SetLogSink(lines.Sink());
  for (int64_t id = 1; id <= int64_t(ShoalManager::kMaxUsers) + 5; ++id) {
    auto user = std::make_shared<UserBasicReturn>();
    user->userId = id;
    Push(user);
  }
  auto big = std::make_shared<UserBasicReturn>();
  big->userId = 3;
  big->user.text.assign(ShoalManager::kMaxUserRecordBytes + 1, 'x');
  Push(big);
  auto spaces = std::make_shared<UserSpacesReturn>();
  for (size_t i = 0; i <= ShoalManager::kMaxUserSpaces; ++i) spaces->spaces.names.insert("s" + std::to_string(i));
  spaces->spaces.version = 8;
  Push(spaces);
  m.Tick();
  EXPECT_EQ(m.cache().users.size(), ShoalManager::kMaxUsers);
  EXPECT_EQ(m.cache().users.count(int64_t(ShoalManager::kMaxUsers) + 1), 0u);
  EXPECT_TRUE(m.cache().users.at(3).record->text.empty());
  EXPECT_EQ(m.session().userSpaces.version, 0);
  EXPECT_EQ(m.GetUser(int64_t(ShoalManager::kMaxUsers) + 9), nullptr);
  EXPECT_TRUE(m.cache().pendingUsers.empty());
  EXPECT_EQ(lines.Lines(), (std::vector<std::string>{
                               "cloud data service: more than 1000 users: the users beyond them are not kept",
                               "cloud data service: a user record of more than 256 KiB is not kept",
                               "cloud data service: a list of the user's spaces of more than 1000 names is not kept"}));
  m.Stop();
  m.connection().watch().SetLogSink(nullptr);
  KvTable users;
  ASSERT_TRUE(users.Open(home_.path() + "/shoal/system.cache", "users"));
  EXPECT_EQ(users.Count(), int64_t(ShoalManager::kMaxUsers));
}

// A subscription record stored beyond what any record may hold (by a
// program before the bounds) is set aside into a file beside the cache at
// the next start, as a damaged value is, and the space starts empty; the
// other spaces keep theirs.
TEST_F(ShoalManagerTest, AStoredSubscriptionBeyondTheBoundsIsSetAsideAtTheNextStart) {
  NewManager().Stop();
  {
    DiskTable subs(home_.path() + "/shoal/system.cache", "subs");
    for (const auto& [space, ids] : {std::pair<std::string, int64_t>{"huge", 20001}, {"bay", 2}}) {
      SubSpace stored;
      for (int64_t id = 1; id <= ids; ++id) stored.dataVersions[id] = DataVersions{0, 1, 1};
      subs.Set(space, Encoded([&](VBE::Writer& w) { WriteSubSpace(w, stored); }));
    }
  }
  ShoalManager& m = NewManager();
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home_.path() + "/shoal")) {
    aside += entry.path().filename().string().rfind("system.cache.huge.damaged-", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(aside, 1);
  m.Subscribe("huge");
  m.Subscribe("bay");
  ASSERT_TRUE(TickUntil([&] {
    return m.cache().subscribedSpaces.at("huge")->subLoaded && m.cache().subscribedSpaces.at("bay")->subLoaded;
  }));
  EXPECT_TRUE(m.cache().subscribedSpaces.at("huge")->dataVersions.empty());
  EXPECT_EQ(m.cache().subscribedSpaces.at("bay")->dataVersions.size(), 2u);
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

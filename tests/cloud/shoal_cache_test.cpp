/*
 * Drives ShoalCache with replies as the service would push them and checks the cached maps, the
 * calls to the store and user lookup, and the events raised. A single recorder stands behind both
 * interfaces and also listens to the events, so one log shows their relative order. Tests mostly
 * queue messages and pass what the queue hands over to Handle; the bounds test calls Handle
 * directly. The last tests cover the queue itself: arrival order across threads and the backlog
 * marks.
 */
#include "cloud/shoal_cache.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Velmar::Shoal {
namespace {

using Log = std::vector<std::string>;

// Events are logged by the number of their kind. For data events the tests expect 1 for the basic
// part, 2 for the body, 3 for logs, 4 for deletion and 5 for archiving.
std::string Kind(CacheEvent kind) { return std::to_string(static_cast<int>(kind)); }

// Records the seam calls and the events, in the order they happen.
class Recorder : public CacheStore, public UserLookup {
 public:
  void SaveSpace(const std::string& name, const std::shared_ptr<SpaceBasic>&) override {
    log.push_back("save space " + name);
  }
  // Keeps the pointer as well as the id, so a test can check that the object stored is the very
  // one in the cache.
  void SaveDataItem(int64_t dataId, const std::shared_ptr<DataAll>& item) override {
    log.push_back("save item " + std::to_string(dataId));
    saved = item;
  }
  void RemoveDataItem(int64_t dataId) override { log.push_back("remove item " + std::to_string(dataId)); }
  // Only the request is of interest. Null is returned, so a looked-up user brings no record with
  // it.
  std::shared_ptr<UserBasic> GetUser(int64_t userId) override {
    log.push_back("get user " + std::to_string(userId));
    return nullptr;
  }

  Log log;
  std::shared_ptr<DataAll> saved;
};

class ShoalCacheTest : public ::testing::Test {
 protected:
  // The listeners hold a reference to the recorder's log rather than a copy, so that log must stay
  // the same object for the life of the cache.
  ShoalCacheTest() : cache_(&recorder_, &recorder_) {
    Log& log = recorder_.log;
    cache_.events.Get<kSpaceEvent>().Connect(
        [&log](const std::string& name, std::shared_ptr<SpaceBasic>, CacheEvent kind) {
          log.push_back("space " + name + " " + Kind(kind));
        });
    cache_.events.Get<kMembersEvent>().Connect([&log](const std::string& name, SubSpace*, CacheEvent kind) {
      log.push_back("members " + name + " " + Kind(kind));
    });
    cache_.events.Get<kDataEvent>().Connect([&log](const std::string& name, int64_t id, CacheEvent kind) {
      log.push_back("data " + name + " " + std::to_string(id) + " " + Kind(kind));
    });
    cache_.events.Get<kQueryEvent>().Connect([&log](int32_t result, int64_t id) {
      log.push_back("query " + std::to_string(result) + " " + std::to_string(id));
    });
    cache_.events.Get<kArchiveDataEvent>().Connect(
        [&log](int32_t result, const std::string& name, int64_t id, std::shared_ptr<DataAll> item) {
          log.push_back("archive " + std::to_string(result) + " " + name + " " + std::to_string(id) +
                        (item ? " item" : " empty"));
        });
    cache_.events.Get<kUpdateDataEvent>().Connect([&log](int32_t result, const std::string& name, int64_t id) {
      log.push_back("update " + std::to_string(result) + " " + name + " " + std::to_string(id));
    });
    cache_.events.Get<kNewDataEvent>().Connect(
        [&log](int32_t result, const std::string& name, int64_t id, const DataBasic& basic) {
          log.push_back("new " + std::to_string(result) + " " + name + " " + std::to_string(id) + " " + basic.type);
        });
    cache_.events.Get<kQuery2Event>().Connect(
        [&log](const QueryData2Out& reply) { log.push_back("query2 " + std::to_string(reply.result)); });
  }

  // Queues the messages as the network thread does, then runs the handlers
  // on what the queue hands over, as the manager's tick does.
  template <class... Messages>
  void Deliver(Messages... messages) {
    (cache_.PushReceived(std::move(messages), 0), ...);
    // All messages are queued in argument order before the first is handled. Handle must return
    // true for each, so only ops that belong to the cache can be sent this way.
    for (const auto& m : cache_.TakeReceived()) EXPECT_TRUE(cache_.Handle(m)) << m->op;
  }

  // Enters the subscription directly, without a server reply or an event, and returns the shared
  // object so a test can watch the cache change it.
  std::shared_ptr<SubSpace> Subscribe(const std::string& name) {
    auto sub = std::make_shared<SubSpace>();
    cache_.subscribedSpaces[name] = sub;
    return sub;
  }

  // Hands out the lines so far and leaves an empty log behind. The contents are moved, not the
  // object, so the listeners' reference stays valid.
  Log TakeLog() { return std::exchange(recorder_.log, {}); }

  // Declared before the cache, so it is built first and destroyed last; the cache holds pointers
  // to it throughout.
  Recorder recorder_;
  ShoalCache cache_;
};

std::shared_ptr<SpaceBasicReturn> SpaceReply(const std::string& name, const std::string& text) {
  auto m = std::make_shared<SpaceBasicReturn>();
  m->spaceName = name;
  m->space.text = text;
  return m;
}

// Fits any reply with a space name and a data id. The other fields keep their defaults, which is
// why a part's version reads as 0 unless the test sets it.
template <class Reply>
std::shared_ptr<Reply> ItemReply(const std::string& space, int64_t id) {
  auto m = std::make_shared<Reply>();
  m->spaceName = space;
  m->dataId = id;
  return m;
}

std::shared_ptr<DataLogsReturn> LogsReply(const std::string& space, int64_t id, size_t count) {
  auto m = ItemReply<DataLogsReturn>(space, id);
  for (size_t i = 0; i < count; ++i) m->part.push_back({"who", "what", static_cast<int64_t>(i), 0});
  return m;
}

// The cache writes an update into the record it already holds instead of swapping in a new one, so
// a listener's earlier pointer shows the new text. The log also fixes the order: the record is
// saved before its event is raised.
TEST_F(ShoalCacheTest, SpaceUpdateIsSeenThroughAPointerTakenBefore) {
  std::shared_ptr<SpaceBasic> first;
  cache_.events.Get<kSpaceEvent>().Connect([&first](const std::string&, std::shared_ptr<SpaceBasic> s, CacheEvent) {
    if (!first) first = s;
  });
  Deliver(SpaceReply("bay", "one"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text, "one");
  Deliver(SpaceReply("bay", "two"));
  EXPECT_EQ(first->text, "two");
  EXPECT_EQ(cache_.spaces.at("bay").record, first);
  EXPECT_GT(cache_.spaces.at("bay").timeMs, 0);
  EXPECT_EQ(TakeLog(), (Log{"save space bay", "space bay 1", "save space bay", "space bay 1"}));
}

// A reply without entries must leave no trace: no item, no version, no save and no event. Entries
// that do arrive are appended, and the logs version is their total, so two replies of 2 give 4.
TEST_F(ShoalCacheTest, EmptyLogListCreatesNothingAndLaterLogsAppend) {
  const auto sub = Subscribe("bay");
  Deliver(LogsReply("bay", 7, 0));
  EXPECT_TRUE(cache_.dataItems.empty());
  EXPECT_TRUE(sub->dataVersions.empty());
  EXPECT_TRUE(TakeLog().empty());

  Deliver(LogsReply("bay", 7, 2), LogsReply("bay", 7, 2));
  ASSERT_EQ(cache_.dataItems.count(7), 1u);
  EXPECT_EQ(cache_.dataItems.at(7)->logs.size(), 4u);
  EXPECT_EQ(sub->dataVersions.at(7), (DataVersions{4, 0, 0}));
  EXPECT_EQ(cache_.changedSpaces.count("bay"), 1u);
  EXPECT_EQ(TakeLog(), (Log{"save item 7", "data bay 7 3", "save item 7", "data bay 7 3"}));
}

// Parts may arrive in any order, so a body alone creates the item with default basic data and no
// logs. Only the body's own version, 6, is entered in the subscription.
TEST_F(ShoalCacheTest, BodyForAnUncachedIdMakesAnItem) {
  const auto sub = Subscribe("bay");
  auto body = ItemReply<DataBodyReturn>("bay", 9);
  body->part = {{1, 2, 3}, 6};
  Deliver(body);
  const auto& item = cache_.dataItems.at(9);
  EXPECT_EQ(recorder_.saved, item);
  EXPECT_TRUE(item->logs.empty());
  EXPECT_EQ(item->basic, DataBasic{});
  EXPECT_EQ(item->body, body->part);
  EXPECT_EQ(sub->dataVersions.at(9), (DataVersions{0, 6, 0}));
  EXPECT_EQ(TakeLog(), (Log{"save item 9", "data bay 9 2"}));
}

// The item is kept even when its space is not subscribed, but no space is then marked as changed.
// Each part replaces only itself, so the body's version 2 survives the basic part.
TEST_F(ShoalCacheTest, BasicPartReplacesInPlaceSubscribedOrNot) {
  auto body = ItemReply<DataBodyReturn>("elsewhere", 9);
  body->part.version = 2;
  auto basic = ItemReply<DataBasicReturn>("elsewhere", 9);
  basic->part = {5, {{"k", "v"}}, {100}, "Tide"};
  Deliver(body, basic);
  const auto& item = cache_.dataItems.at(9);
  EXPECT_EQ(item->basic, basic->part);
  EXPECT_EQ(item->body.version, 2);
  EXPECT_TRUE(cache_.changedSpaces.empty());
  EXPECT_EQ(TakeLog(), (Log{"save item 9", "data elsewhere 9 2", "save item 9", "data elsewhere 9 1"}));

  // With a subscription the basic version follows the reply, here from 3 down to the default 0,
  // while the logs and body versions stay at 1 and 2.
  const auto sub = Subscribe("bay");
  sub->dataVersions[9] = {1, 2, 3};
  Deliver(ItemReply<DataBasicReturn>("bay", 9));
  EXPECT_EQ(sub->dataVersions.at(9), (DataVersions{1, 2, 0}));
}

// Removal does not depend on a subscription: store, cache and listeners are all told. Only the
// map's reference goes, so a pointer taken earlier still reads the item.
TEST_F(ShoalCacheTest, ArchivingInAnUnsubscribedSpaceStillRemovesTheItem) {
  Deliver(LogsReply("bay", 4, 1));
  const std::shared_ptr<DataAll> held = cache_.dataItems.at(4);
  TakeLog();
  Deliver(ItemReply<DataArchivedReturn>("bay", 4));
  EXPECT_TRUE(cache_.dataItems.empty());
  EXPECT_EQ(held->logs.size(), 1u);  // the listener's pointer keeps the object
  EXPECT_TRUE(cache_.changedSpaces.empty());
  EXPECT_EQ(TakeLog(), (Log{"remove item 4", "data bay 4 5"}));
}

// Item 6 was never cached or listed, yet its deletion is passed to the store and raised as an
// event like any other. Item 5 shows that only the named version is dropped.
TEST_F(ShoalCacheTest, DeletingInASubscribedSpaceDropsItsVersions) {
  const auto sub = Subscribe("bay");
  sub->dataVersions[4] = {1, 1, 1};
  sub->dataVersions[5] = {1, 1, 1};
  Deliver(ItemReply<DataDeletedReturn>("bay", 4), ItemReply<DataDeletedReturn>("bay", 6));
  EXPECT_EQ(sub->dataVersions.size(), 1u);
  EXPECT_EQ(cache_.changedSpaces.count("bay"), 1u);
  EXPECT_EQ(TakeLog(), (Log{"remove item 4", "data bay 4 4", "remove item 6", "data bay 6 4"}));
}

// Lookups run through usersB, then keyed, then usersA, each in the order of its map: ids 10 and
// 40, then keys "a" and "b" for 20 and 21, then 30. User 11 already has a record and is skipped.
// The members event comes before the lookups, and the data versions are left as they were.
TEST_F(ShoalCacheTest, MembersLookUpUncachedUsersInOrder) {
  cache_.users[11].record = std::make_shared<UserBasic>();
  auto reply = std::make_shared<SpaceMembersReturn>();
  reply->spaceName = "bay";
  reply->members.version = 3;
  reply->members.usersA = {{30, {}}, {11, {}}};
  reply->members.keyed = {{"b", {21, {}}}, {"a", {20, {}}}};
  reply->members.usersB = {{40, {}}, {10, {}}};

  Deliver(reply);  // not subscribed: dropped
  EXPECT_TRUE(TakeLog().empty());

  const auto sub = Subscribe("bay");
  sub->dataVersions[1] = {1, 1, 1};
  Deliver(reply);
  EXPECT_EQ(sub->members, reply->members);
  EXPECT_EQ(sub->dataVersions.size(), 1u);
  EXPECT_EQ(cache_.changedSpaces.count("bay"), 1u);
  EXPECT_EQ(TakeLog(),
            (Log{"members bay 1", "get user 10", "get user 40", "get user 20", "get user 21", "get user 30"}));
}

std::shared_ptr<QueryDataOut> QueryReply(int64_t number, int32_t result) {
  auto m = std::make_shared<QueryDataOut>();
  m->number = number;
  m->result = result;
  m->hits = {{7, 70}, {8, 80}};
  return m;
}

// The number in a reply is matched against query.numberD, so a late answer to an earlier query
// changes nothing and raises no event. A failed reply sets the state but stores no hits. A good
// one replaces the hits and clears the fetch states, which belonged to the previous result. Id 0
// in the event means the query as a whole.
TEST_F(ShoalCacheTest, QueryReplyCountsOnlyForTheCurrentSerial) {
  cache_.query.numberD = 5;
  cache_.queryState = ShoalCache::kQuerySent;
  Deliver(QueryReply(4, 0));
  EXPECT_EQ(cache_.queryState, ShoalCache::kQuerySent);
  EXPECT_TRUE(TakeLog().empty());

  Deliver(QueryReply(5, 2));
  EXPECT_EQ(cache_.queryState, ShoalCache::kQueryFailed);
  EXPECT_TRUE(cache_.queryReply.hits.empty());

  cache_.fetchStates[1] = ShoalCache::kFetched;
  Deliver(QueryReply(5, 0));
  EXPECT_EQ(cache_.queryState, ShoalCache::kQueryReplied);
  EXPECT_EQ(cache_.queryReply, *QueryReply(5, 0));
  EXPECT_TRUE(cache_.fetchStates.empty());
  EXPECT_EQ(TakeLog(), (Log{"query 2 0", "query 0 0"}));
}

std::shared_ptr<GetArchiveDataOut> ArchiveReply(const std::string& space, int64_t id, int32_t result) {
  auto m = ItemReply<GetArchiveDataOut>(space, id);
  m->result = result;
  m->item.basic.type = "Tide";
  return m;
}

// Every archive reply raises the archive event, but only a hit of the current query, in its space,
// also updates the fetch states and raises a query event. Here 7 fails and 8 succeeds, 9 is not
// among the hits, and 7 from "other" has the wrong space. A failed fetch passes a null item, and
// the live items are never touched.
TEST_F(ShoalCacheTest, ArchiveFetchesFillTheCurrentQuery) {
  cache_.query.spaceName = "bay";
  cache_.queryReply = *QueryReply(5, 0);
  Deliver(ArchiveReply("bay", 7, 3), ArchiveReply("bay", 8, 0), ArchiveReply("bay", 9, 0), ArchiveReply("other", 7, 0));
  EXPECT_EQ(cache_.fetchStates, (std::map<int64_t, uint8_t>{{7, ShoalCache::kFetchFailed}, {8, ShoalCache::kFetched}}));
  ASSERT_EQ(cache_.queryResults.size(), 1u);
  EXPECT_EQ(cache_.queryResults.at(8)->basic.type, "Tide");
  EXPECT_TRUE(cache_.dataItems.empty());
  EXPECT_EQ(TakeLog(), (Log{"archive 3 bay 7 empty", "query 3 7", "archive 0 bay 8 item", "query 0 8",
                            "archive 0 bay 9 item", "archive 0 other 7 item"}));
}

// These replies go straight to their listeners, failures included, and create no item; the data
// itself is not taken from them.
TEST_F(ShoalCacheTest, ResultsAreHandedOnUnchanged) {
  auto update = ItemReply<UpdateDataOut>("bay", 3);
  update->result = 1;
  auto created = std::make_shared<NewData2Out>();
  created->spaceName = "bay";
  created->dataId = 4;
  created->basic.type = "Plan";
  auto query2 = std::make_shared<QueryData2Out>();
  query2->result = 6;
  Deliver(update, created, query2);
  EXPECT_TRUE(cache_.dataItems.empty());
  EXPECT_EQ(TakeLog(), (Log{"update 1 bay 3", "new 0 bay 4 Plan", "query2 6"}));
}

// False tells the caller that the op belongs to someone else. A message whose op is the cache's
// but whose class does not match still counts as handled, and has no effect.
TEST_F(ShoalCacheTest, OtherOpsAndMismatchedClassesAreLeftAlone) {
  EXPECT_FALSE(cache_.Handle(std::make_shared<LoginOut>()));
  EXPECT_FALSE(cache_.Handle(std::make_shared<NotifyStatusOut>(2)));
  EXPECT_TRUE(cache_.Handle(std::make_shared<BaseOut>(kOpSpaceBasicReturn)));
  EXPECT_TRUE(cache_.spaces.empty());
  EXPECT_TRUE(TakeLog().empty());
}

// Status notices are wrapped as messages and share the queue with replies, so a status cannot
// overtake a reply sent before it. Joining first makes the expected order certain.
TEST_F(ShoalCacheTest, QueueKeepsArrivalOrderAcrossThreads) {
  std::thread network([this] {
    cache_.PostStatus(0, 0);
    cache_.PostStatus(1, 0);
    cache_.PushReceived(SpaceReply("bay", "x"), 0);
    cache_.PostStatus(2, 0);
  });
  network.join();
  const auto taken = cache_.TakeReceived();
  ASSERT_EQ(taken.size(), 4u);
  const auto* status = dynamic_cast<const NotifyStatusOut*>(taken[1].get());
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->op, kOpNotifyStatus);
  EXPECT_EQ(status->status, 1);
  EXPECT_EQ(taken[2]->op, kOpSpaceBasicReturn);
  EXPECT_TRUE(cache_.TakeReceived().empty());
}

// What the service pushes is kept up to the bounds: new items, new space
// records and log entries beyond them are left out, said once each, and
// neither kept nor stored; what is held goes on being updated.
TEST_F(ShoalCacheTest, PushesBeyondTheBoundsAreLeftOutAndSaid) {
  std::vector<std::string> said;
  cache_.onLeftOut = [&said](const std::string& news) { said.push_back(news); };
  const auto sub = Subscribe("bay");
  // Runs two ids past the bound, 20001 and 20002, so the notice must appear twice. The refused
  // items must not enter the subscription's versions either.
  for (int64_t id = 1; id <= int64_t(ShoalCache::kMaxItems) + 2; ++id) {
    cache_.Handle(ItemReply<DataBodyReturn>("bay", id));
  }
  EXPECT_EQ(cache_.dataItems.size(), ShoalCache::kMaxItems);
  EXPECT_EQ(sub->dataVersions.size(), ShoalCache::kMaxItems);
  EXPECT_EQ(cache_.dataItems.count(int64_t(ShoalCache::kMaxItems) + 1), 0u);
  // The bound applies to new items only: item 1 is already held, so its basic part is still taken
  // while the cache is full.
  auto basic = ItemReply<DataBasicReturn>("bay", 1);
  basic->part.version = 9;
  cache_.Handle(basic);
  EXPECT_EQ(sub->dataVersions.at(1).basicVersion, 9) << "an item held is still updated";

  // The inclusive end gives 1001 names, one more than is kept.
  for (int i = 0; i <= int(ShoalCache::kMaxSpaces); ++i) cache_.Handle(SpaceReply("s" + std::to_string(i), "x"));
  EXPECT_EQ(cache_.spaces.size(), ShoalCache::kMaxSpaces);

  // Item 2 is filled exactly to the limit by one reply, and the single entry after it is refused.
  cache_.Handle(LogsReply("bay", 2, ShoalCache::kMaxItemLogs));
  cache_.Handle(LogsReply("bay", 2, 1));
  EXPECT_EQ(cache_.dataItems.at(2)->logs.size(), ShoalCache::kMaxItemLogs);

  EXPECT_EQ(said, (std::vector<std::string>{
                      "more than 20000 data items: the items pushed beyond them are not kept",
                      "more than 20000 data items: the items pushed beyond them are not kept",
                      "more than 1000 space records: the spaces pushed beyond them are not kept",
                      "more than 10000 log entries of one data item: the entries beyond them are not kept"}));
  // Item 20001 must not reach the store, or the stored data would outgrow the bound kept in
  // memory.
  const Log log = TakeLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "save item " + std::to_string(ShoalCache::kMaxItems + 1)), 0);
}

// The queue holds back the connection from kBacklogBytes of what came on
// the wire until it has drained to kBacklogDrainedBytes.
TEST_F(ShoalCacheTest, TheQueueIsBackloggedFromItsHighMarkUntilDrained) {
  // Each message is declared as 1 MiB whatever its real size, since the queue counts the size it
  // is told. The loops match the marks exactly only while both are whole multiples of this piece.
  const size_t piece = 1u << 20;
  for (size_t held = 0; held < ShoalCache::kBacklogBytes; held += piece) {
    EXPECT_FALSE(cache_.Backlogged());
    cache_.PushReceived(SpaceReply("bay", "x"), piece);
  }
  EXPECT_TRUE(cache_.Backlogged());
  // Between the two marks the answer depends on direction: false while filling, but still true
  // while draining, which keeps the connection from being stopped and released at every message.
  // PopRead takes one message at a time, so each turn frees one piece.
  for (size_t held = ShoalCache::kBacklogBytes; held > ShoalCache::kBacklogDrainedBytes; held -= piece) {
    EXPECT_TRUE(cache_.Backlogged()) << held;
    ASSERT_EQ(cache_.PopRead().size(), 1u);
  }
  EXPECT_FALSE(cache_.Backlogged());
}

}  // namespace
}  // namespace Velmar::Shoal

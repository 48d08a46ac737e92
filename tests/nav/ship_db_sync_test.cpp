#include "nav/ship_db_sync.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "nav/cache_db.h"
#include "nav/ship_search_task.h"
#include "net/source_watch.h"
#include "nav/target_registry.h"
#include "net/task_manager.h"
#include "tests/support/fake_ships_server.h"
#include "tests/support/http_test_peers.h"
#include "tests/support/misbehaving_server.h"
#include "tests/support/log_lines.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/ship_data_samples.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

using test::Gzip;
using test::PackBlock;
using test::ShipRecord;
using test::Zlib;

// One whole run, from the version load to the last block stored or the
// server's failure.
void RunWholeSync(int timeoutMs) {
  TaskManager& tasks = TaskManager::Instance();
  ShipDbSync::Start();
  ASSERT_TRUE(test::WaitFor(
      [&] {
        tasks.Pump();
        return !tasks.HasTask(0);
      },
      timeoutMs));
}

// A data folder of the test's own and the fake server as the ships server.
class ShipDataTest : public ::testing::Test {
 protected:
  void SetUp() override { SetShipsServer({"127.0.0.1", server_.port()}); }
  void TearDown() override {
    SetShipsServer({});
    g_targetRegistry.Clear();
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.nameIndex.clear();
  }

  static void RunSync() { RunWholeSync(20000); }
  std::vector<std::string> BlockPaths() {
    std::vector<std::string> out;
    for (const std::string& p : server_.Paths()) {
      if (p.rfind("/getblock?", 0) == 0) out.push_back(p);
    }
    return out;
  }
  std::string NameInDb(uint32_t mmsi) {
    CacheDb db;
    std::string name, callSign;
    if (!db.Open(ShipsDbPath(false), false)) return "<no db>";
    db.FindShip(mmsi, name, callSign);
    return name;
  }

  testdata::TempFolder home_{"ships-home"};
  testdata::ScopedEnv env_{"PELORIN_HOME", home_.path()};
  test::FakeShipsServer server_;
};

TEST_F(ShipDataTest, AFirstRunAsksEveryBlockAfreshAndTheNextItsStoredVersions) {
  server_.SetBlockList(R"({"blockVersions":[4,4,9]})");
  server_.SetBlock(0, Zlib(PackBlock(4, {ShipRecord(1, 412000001, "ABC STAR", "B1")})));
  // Block 1's record has only seven elements.
  server_.SetBlock(1, Zlib(PackBlock(4, {{int64_t{2}, int64_t{412000002}, int64_t{900}, int64_t{100}, int64_t{50},
                                          int64_t{300}, std::string("SEVEN")}})));
  // Block 2 holds a length that does not fit: dropped whole.
  server_.SetBlock(2, Zlib(PackBlock(9, {ShipRecord(3, 412000003, "TOO LONG", "", 70000)})));
  RunSync();
  EXPECT_EQ((std::vector<std::string>{"/getblock?b=0&v=-1", "/getblock?b=1&v=-1", "/getblock?b=2&v=-1"}), BlockPaths());
  EXPECT_EQ("ABC STAR", NameInDb(412000001));
  EXPECT_EQ("SEVEN", NameInDb(412000002));
  EXPECT_EQ("", NameInDb(412000003));
  {
    CacheDb db;
    ASSERT_TRUE(db.Open(ShipsDbPath(false), false));
    EXPECT_EQ(0, db.QueryInt("SELECT imo_no + ship_type + source FROM ships WHERE mmsi=412000002"));
    EXPECT_EQ(1, db.QueryInt("SELECT call_sign = '' FROM ships WHERE mmsi=412000002"));
  }

  RunSync();
  const std::vector<std::string> all = BlockPaths();
  ASSERT_EQ(6u, all.size());
  const std::vector<std::string> second(all.begin() + 3, all.end());
  EXPECT_EQ((std::vector<std::string>{"/getblock?b=0&v=4", "/getblock?b=1&v=4", "/getblock?b=2&v=-1"}), second);
}

TEST_F(ShipDataTest, VersionsFollowBlockNumbersWhenBlocksWereStoredOutOfOrder) {
  server_.SetBlockList(R"({"blockVersions":[0,0]})");
  server_.SetBlock(1, Zlib(PackBlock(11, {ShipRecord(7, 412000007, "SEVENTH", "")})));
  RunSync();  // block 0 is missing on the server: only block 1 is stored
  server_.SetBlock(0, Zlib(PackBlock(10, {ShipRecord(1, 412000001, "FIRST", "")})));
  RunSync();
  RunSync();
  const std::vector<std::string> paths = BlockPaths();
  ASSERT_EQ(6u, paths.size());
  EXPECT_EQ("/getblock?b=0&v=10", paths[4]);
  EXPECT_EQ("/getblock?b=1&v=11", paths[5]);
  EXPECT_EQ("SEVENTH", NameInDb(412000007));
  EXPECT_EQ("FIRST", NameInDb(412000001));
}

TEST_F(ShipDataTest, AnEmptyOrBrokenListDownloadsNothing) {
  for (const char* list : {R"({"blockVersions":[]})", R"({"blocks":[1]})", "not json", R"([1,2])"}) {
    server_.SetBlockList(list);
    RunSync();
    EXPECT_TRUE(BlockPaths().empty()) << list;
  }
}

// A ships database that cannot be used (a link that loops in its place)
// would fail every block stored into it: the run asks the server nothing,
// says why, and leaves the link as it is.
TEST_F(ShipDataTest, ADatabaseThatCannotBeUsedIsNamedAndNoBlockIsAsked) {
  server_.SetBlockList(R"({"blockVersions":[4]})");
  server_.SetBlock(0, Zlib(PackBlock(4, {ShipRecord(1, 412000001, "ABC STAR", "B1")})));
  const std::string path = ShipsDbPath(true);
  ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0);
  testing::internal::CaptureStderr();
  RunSync();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(server_.Paths().empty());
  EXPECT_EQ(ShipDbSync::LastFailure(), "the ships database " + path + " cannot be used");
  EXPECT_NE(log.find("the ships database " + path + " cannot be used (Too many levels of symbolic links)"),
            std::string::npos)
      << log;
  EXPECT_TRUE(std::filesystem::is_symlink(path));
}

TEST_F(ShipDataTest, ASearchFindsTheDatabaseFirstThenTheServer) {
  {
    CacheDb db;
    ASSERT_TRUE(db.Open(ShipsDbPath(true), true));
    ShipBlock s;
    s.id = 1;
    s.mmsi = 412000001;
    s.name = "IN THE DATABASE";
    ASSERT_TRUE(db.SaveShips({1, {s}}, 0));
  }
  ShipSearchTask local(412000001);
  local.Run();
  EXPECT_EQ(0u, server_.Paths().size());
  {
    MutexLock lock(g_targetRegistry.mutex);
    ASSERT_NE(nullptr, g_targetRegistry.Find(412000001));
    EXPECT_STREQ("IN THE DATABASE", g_targetRegistry.Find(412000001)->name);
  }

  // The first entry names the vessel that means none; the second is taken,
  // its texts cut to the fields without splitting a character.
  server_.SetQuery(412000009, R"([[1,2147483647,0,0,0,0,"NONE","N"],)"
                              R"([2,412000009,0,0,0,0,"A NAME OF TWENTY XYÄ","CALLSIGNX"]])");
  ShipSearchTask online(412000009);
  online.Run();
  EXPECT_EQ((std::vector<std::string>{test::FakeShipsServer::QueryPath(412000009)}), server_.Paths());
  MutexLock lock(g_targetRegistry.mutex);
  const Target* t = g_targetRegistry.Find(412000009);
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("A NAME OF TWENTY XY", t->name);
  EXPECT_STREQ("CALLSIG", t->callSign);
  EXPECT_EQ(nullptr, g_targetRegistry.Find(2147483647));
}

TEST_F(ShipDataTest, AGzipEncodedReplyIsReadAsThePlainOne) {
  server_.gzipEncoded = true;
  server_.SetQuery(412000010, Gzip(R"([[3,412000010,0,0,0,0,"PACKED","PK"]])"));
  ShipSearchTask online(412000010);
  online.Run();
  MutexLock lock(g_targetRegistry.mutex);
  const Target* t = g_targetRegistry.Find(412000010);
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("PACKED", t->name);
}

// Runs the navigation tool in the test's home; its standard output.
std::string RunNavTool(const std::string& arguments, int& status) {
  const std::string command = "'" + std::string(PELORIN_BINARY_DIR) + "/tools/nav_tool/nav_tool' " + arguments;
  std::string out;
  status = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    status = pclose(pipe);
  }
  return out;
}

// nav_tool ships against the same server: sync stores the listed blocks,
// find names a vessel of the database, then one only the server knows.
TEST_F(ShipDataTest, TheNavigationToolSyncsTheDatabaseAndFindsVessels) {
  if (!std::filesystem::exists(std::string(PELORIN_BINARY_DIR) + "/tools/nav_tool/nav_tool")) {
    GTEST_SKIP() << "nav_tool is not built";
  }
  server_.SetBlockList(R"({"blockVersions":[4,6]})");
  server_.SetBlock(0, Zlib(PackBlock(4, {ShipRecord(1, 412000001, "ABC STAR", "B1")})));
  server_.SetBlock(1,
                   Zlib(PackBlock(6, {ShipRecord(2, 412000002, "ABLE", "B2"), ShipRecord(3, 412000003, "CAB", "B3")})));
  server_.SetQuery(412000009, R"([[9,412000009,0,0,0,0,"ONLINE ONLY","OO"]])");
  const std::string where = "127.0.0.1:" + std::to_string(server_.port());
  int status = -1;
  EXPECT_EQ("blocks asked: 2\nships stored: 3\n", RunNavTool("ships sync " + where, status));
  EXPECT_EQ(0, status);
  const std::string stored = RunNavTool("ships find " + where + " 412000002", status);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, stored.find("\"mmsi\":412000002")) << stored;
  EXPECT_NE(std::string::npos, stored.find("\"ABLE\"")) << stored;
  const std::string online = RunNavTool("ships find " + where + " 412000009", status);
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, online.find("\"ONLINE ONLY\"")) << online;
  EXPECT_EQ("", RunNavTool("ships find " + where + " 412000077 2>/dev/null", status));
  EXPECT_NE(0, status);
  const std::vector<std::string> paths = server_.Paths();
  EXPECT_EQ(1, std::count(paths.begin(), paths.end(), test::FakeShipsServer::QueryPath(412000009)));
  EXPECT_EQ(0, std::count(paths.begin(), paths.end(), test::FakeShipsServer::QueryPath(412000002)));
}

TEST_F(ShipDataTest, RepliesOfTheWrongShapeChangeNothing) {
  const std::pair<int32_t, std::string> replies[] = {
      {404, R"([[1,412000005,0,0,0,0,"X","Y"]])"},
      {200, R"({"a":1})"},
      {200, R"([[1,412000005,0,0,0,0,7,"Y"]])"},
      {200, R"([[1,412000005,0,0]])"},
  };
  const char* reasons[] = {"HTTP status 404", "no search answer (not a JSON array)", "an entry that is no ship record",
                           "an entry that is no ship record"};
  for (size_t i = 0; i < std::size(replies); ++i) {
    const auto& [status, body] = replies[i];
    EXPECT_EQ(reasons[i], ShipSearchTask::OnReply(status, static_cast<int32_t>(body.size()), body)) << body;
  }
  const std::string good = R"([[1,412000005,0,0,0,0,"X","Y"]])";
  EXPECT_EQ("a reply cut short (31 of 32 bytes)",
            ShipSearchTask::OnReply(200, static_cast<int32_t>(good.size()) + 1, good));
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_TRUE(g_targetRegistry.targets.empty());
}

TEST_F(ShipDataTest, TwoStartsForOneVesselRunOneSearch) {
  server_.SetQuery(412000011, R"([[1,412000011,0,0,0,0,"ELEVEN",""]])");
  server_.delayMs = 300;  // the first search is still running at the second Start
  ShipSearchTask::Start(412000011);
  ShipSearchTask::Start(412000011);
  TaskManager& tasks = TaskManager::Instance();
  ASSERT_TRUE(test::WaitFor([&] {
    tasks.Pump();
    return !tasks.HasTask(412000011);
  }));
  EXPECT_EQ(1u, server_.Paths().size());
  EXPECT_EQ("ELEVEN", [] {
    MutexLock lock(g_targetRegistry.mutex);
    const Target* t = g_targetRegistry.Find(412000011);
    return t == nullptr ? std::string() : std::string(t->name);
  }());
}

// The ships data server's failures in the log, against a real nginx: each
// is said once, with the server's address and why, however often the
// program asks again; a reply longer than a block list can need is refused
// while it arrives. Every request's Host carries the port.
class ShipsServerLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ShipsServerWatch().SetLogSink(log_.Sink()); }
  void TearDown() override {
    ShipsServerWatch().SetLogSink(nullptr);
    SetShipsServer({});
  }
  static void RunSync() { RunWholeSync(120000); }

  testdata::TempFolder home_{"ships-log-home"};
  testdata::ScopedEnv env_{"PELORIN_HOME", home_.path()};
  test::LogLines log_;
};

TEST_F(ShipsServerLogTest, EachFailureIsSaidOnceWithTheAddressAndWhy) {
  constexpr size_t kFiftyMb = size_t{50} << 20;
  const struct {
    const char* name;
    const char* config;  // the plain server's extra directives
    std::string list;    // the served "/getblocklist", when no directive answers it
    const char* reason;
  } cases[] = {
      {"an error status", "location = /getblocklist { return 500; }\n", "", "block list: HTTP status 500"},
      {"a page that is no block list", "", "<html><body>maintenance</body></html>",
       "block list: no block list (not a JSON object)"},
      {"50 MB of no JSON", "", std::string(kFiftyMb, '#'), "block list: reply of more than 1 MiB refused"},
      {"a block list nested a million levels deep", "", std::string(1000000, '['),
       "block list: no block list (JSON nested more than 64 levels deep)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http_test::Nginx nginx(c.config);
    ASSERT_TRUE(nginx.ok) << nginx.ErrorLog();
    if (!c.list.empty()) nginx.Serve("getblocklist", c.list);
    const std::string address = "127.0.0.1:" + std::to_string(nginx.plainPort);
    SetShipsServer({"127.0.0.1", nginx.plainPort});
    RunSync();
    RunSync();  // the next start meets the same server
    EXPECT_EQ((std::vector<std::string>{"ships data server http://" + address + " answers wrongly: " + c.reason}),
              log_.Lines());
    // Both requests asked for the port too, and the long reply was cut off
    // far short of its 50 MB. nginx logs a request whose client hung up once
    // it notices, which may come after the sync has ended.
    std::string requests;
    test::WaitFor(
        [&] {
          requests = nginx.RequestLog();
          return std::count(requests.begin(), requests.end(), '\n') >= 2;
        },
        10000);
    EXPECT_EQ(2, std::count(requests.begin(), requests.end(), '\n')) << requests;
    EXPECT_NE(requests.find(" " + address + "\n"), std::string::npos) << requests;
    std::istringstream lines(requests);
    std::string uri, status;
    uint64_t sentBytes = 0;
    while (lines >> uri >> status >> sentBytes) EXPECT_LT(sentBytes, kFiftyMb / 2) << requests;
    // The server mended: the next start says so.
    if (!c.list.empty()) {
      nginx.Serve("getblocklist", R"({"blockVersions":[]})");
      RunSync();
      EXPECT_EQ("ships data server http://" + address + " answers", log_.Lines().back());
    }
    log_.Clear();
  }
}

TEST_F(ShipsServerLogTest, NoServerListeningIsSaidOnceForTheSyncAndTheSearch) {
  const uint16_t port = http_test::FreeLoopbackPort();
  SetShipsServer({"127.0.0.1", port});
  RunSync();
  RunSync();
  ShipSearchTask search(412000042);
  search.Run();
  EXPECT_EQ((std::vector<std::string>{"ships data server http://127.0.0.1:" + std::to_string(port) +
                                      " cannot be reached: cannot connect: Connection refused"}),
            log_.Lines());
}

// A block list that trickles is given up and said once, with the server's
// address, as a stall: once its pace has been below the link's floor for
// its idle limit (30 s), before its deadline (45 s and a second for each
// KiB of the 3000 bytes it announced).
TEST_F(ShipsServerLogTest, AStalledBlockListIsSaidOnceWhenItFallsBehindTheFloor) {
  ScopedManualClock clock;
  http_test::MisbehavingServer server(http_test::Misbehaviour::kTrickleAfterHeader, std::string(3000, ' '), 5);
  SetShipsServer({"127.0.0.1", server.port()});
  TaskManager& tasks = TaskManager::Instance();
  const int64_t startMs = GetClock().SteadyMs();
  ShipDbSync::Start();
  ASSERT_TRUE(test::WaitFor([&] { return server.requests() == 1; }));
  const auto ended = [&] {
    tasks.Pump();
    return !tasks.HasTask(0);
  };
  http_test::RunClockWithTrickles(
      &server, [&clock] { clock.AdvanceMs(1000); }, ended, 120);
  ASSERT_TRUE(test::WaitFor(ended));
  EXPECT_LE(GetClock().SteadyMs() - startMs, 33000);
  const std::vector<std::string> lines = log_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string said = "ships data server http://127.0.0.1:" + std::to_string(server.port()) +
                           " stalls: block list: reply slower than 1 KiB/s for 30 s (";
  EXPECT_EQ(lines[0].substr(0, said.size()), said) << lines[0];
  EXPECT_EQ(ShipDbSync::LastFailure(), lines[0]) << "the tool's words are the log's";
}

// The end of the program cancels the block and the search whose replies
// trickle: the shutdown of the tasks is done at once, and nothing is said
// of the server for requests the program gave up.
TEST_F(ShipsServerLogTest, TheEndCancelsABlockAndASearchInFlight) {
  std::atomic<int> trickling{0};
  http_test::ScriptedServer server(
      [&](int fd, int) {
        http_test::ReceivedRequest r;
        while (http_test::ReadRequest(fd, r, 10000, server.stopFlag())) {
          if (r.head.starts_with("GET /getblocklist ")) {
            http_test::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 21\r\n\r\n{\"blockVersions\":[1]}");
            continue;
          }
          if (!http_test::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n")) return;
          ++trickling;
          while (!server.stopping() && http_test::SendAll(fd, "x")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
          }
          return;
        }
      },
      http_test::ScriptedServer::Serving::kConcurrently);
  SetShipsServer({"127.0.0.1", server.port()});
  TaskManager& tasks = TaskManager::Instance();
  ShipDbSync::Start();
  ShipSearchTask::Start(412000077);
  ASSERT_TRUE(test::WaitFor([&] { return trickling.load() == 2; }, 20000));
  const auto start = std::chrono::steady_clock::now();
  tasks.Shutdown();
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(tookMs, 2000);
  EXPECT_FALSE(tasks.HasTask(0) || tasks.HasTask(412000077));
  EXPECT_EQ(
      (std::vector<std::string>{"ships data server http://127.0.0.1:" + std::to_string(server.port()) + " answers"}),
      log_.Lines());
}

}  // namespace
}  // namespace Velmar

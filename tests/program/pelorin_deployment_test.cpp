// The deployment's settings in the whole program on an X server: pelorin
// started with its plan and ships data servers on loopback ports (a real
// redis-server holding the space's plan document, a small server speaking
// the ships-data requests) names both in its start-up report, asks the ships
// server for its block list at start and fills its ships database, and its
// plan client subscribes to the space and fetches the document once the
// storage space is ready. Without the variables the report says "not set";
// a malformed value is refused by name and the program goes on; hostile
// values leave no password and no raw byte in what it writes.
// Runs when PELORIN_PROGRAM and DISPLAY are set (the CTest entry
// pelorin_deployment_under_xvfb sets them).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <xxhash.h>

#include "app/shell_hooks.h"
#include "chart/chart_index_writer.h"
#include "core/kv_table.h"
#include "core/sqlite_base.h"
#include "nav/cache_db.h"
#include "net/base64_table.h"
#include "net/entry_cipher.h"
#include "net/storage_file_list.h"
#include "net/storage_request_body.h"
#include "net/workspace.h"
#include "tests/program/deployment_environment.h"
#include "tests/support/fake_redis_peer.h"
#include "tests/support/fake_ships_server.h"
#include "tests/support/fake_target_server.h"
#include "tests/support/http_test_peers.h"
#include "tests/support/misbehaving_server.h"
#include "tests/support/log_text_check.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/redis_server.h"
#include "tests/support/ship_data_samples.h"
#include "tests/support/storage_fake_service.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_test_input.h"

namespace Velmar {
namespace {

constexpr char kPlanPassword[] = "qormvt8457";  // what the plan client sends
constexpr uint32_t kKnownShip = 413000301;

// A fake storage service, named to the program by PELORIN_STORAGE_HOST,
// whose download of one file waits until the test holds the settings store
// (Hold), so that the file arrives while it is held. Downloads() counts the
// downloads of that file. The requests are read with the storage encoding,
// the standard table put back at the end.
class HeldDownloadService {
 public:
  HeldDownloadService(const std::vector<storage_test::FakeFile>& files, std::string name)
      : name_(std::move(name)), encoding_() {
    service_.SetFiles(files);
    service_.SetScript([this](const storage_test::StorageRequest& r) {
      if (!Asks(r)) return std::string();
      asked_.store(true);
      test::WaitFor([this] { return held_.load(); }, 30000);
      return std::string();
    });
    storage_.emplace("PELORIN_STORAGE_HOST", "127.0.0.1:" + std::to_string(service_.port()));
  }
  // A test that stops early lets the download go before the service ends.
  ~HeldDownloadService() { held_.store(true); }
  HeldDownloadService(const HeldDownloadService&) = delete;
  HeldDownloadService& operator=(const HeldDownloadService&) = delete;

  bool WaitAsked() {
    return test::WaitFor([this] { return asked_.load(); }, 60000);
  }
  void Hold() { held_.store(true); }
  long Downloads() const {
    const std::vector<storage_test::StorageRequest> requests = service_.Requests();
    return std::count_if(requests.begin(), requests.end(), [this](const auto& r) { return Asks(r); });
  }

 private:
  bool Asks(const storage_test::StorageRequest& r) const {
    const nlohmann::json body = nlohmann::json::parse(r.json, nullptr, false);
    return r.path == "/storage/2" && body.is_object() && body.value("name", "") == name_;
  }
  struct StorageEncoding {
    StorageEncoding() { InitStorageRequestEncoding(); }
    ~StorageEncoding() { Base64EncodingTable() = Base64Table(); }
  };

  std::string name_;
  StorageEncoding encoding_;  // put back last, once the service has ended
  std::atomic<bool> asked_{false}, held_{false};
  storage_test::FakeStorageService service_;
  std::optional<testdata::ScopedEnv> storage_;
};

class PelorinDeploymentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = std::getenv("PELORIN_PROGRAM");
    const char* display = std::getenv("DISPLAY");
    if (!program_ || !display || !*display) GTEST_SKIP() << "needs the program and Xvfb";
    ASSERT_FALSE(home_.path().empty());
    // The program gets the test's environment: none of the variables but
    // those a test sets.
    cleared_ = std::make_unique<test::ClearedDeploymentEnvironment>();
    ASSERT_NO_FATAL_FAILURE(test::ReturningUsersHome(home_.path()));
  }

  // Starts the program (in home, else the test's home); its output goes to
  // out_.
  pid_t Start(std::vector<std::string> args = {}, const std::string& home = "") {
    return test::SpawnProgram(program_, home.empty() ? home_.path() : home, std::move(args), out_);
  }
  std::string Output() {
    std::string text;
    test::ReadFile(out_, text);
    return text;
  }
  // Waits for the first frame; false when the program ended before.
  bool WaitForFirstFrame(pid_t pid) {
    int status = 0;
    bool ended = false;
    const bool framed = test::WaitFor(
        [&] {
          ended = ended || ::waitpid(pid, &status, WNOHANG) == pid;
          return ended || Output().find("first frame:") != std::string::npos;
        },
        120000);
    return framed && !ended;
  }
  // Lets the started program run until its output holds every line (at
  // most a minute after its first frame), then ends it with SIGTERM, which
  // it must end on with 0. Returns its output.
  std::string RunUntilSaid(pid_t pid, const std::vector<std::string>& lines) {
    const bool framed = WaitForFirstFrame(pid);
    const bool said =
        framed && test::WaitFor(
                      [&] {
                        const std::string text = Output();
                        return std::ranges::all_of(lines, [&](const std::string& line) { return Has(text, line); });
                      },
                      60000);
    const bool ended = EndsWithZero(pid, true);
    const std::string text = Output();
    EXPECT_TRUE(framed) << text;
    EXPECT_TRUE(said) << text;
    EXPECT_TRUE(ended) << text;
    return text;
  }
  // Waits for the program's end; true when it exited with 0.
  static bool EndsWithZero(pid_t pid, bool terminate) {
    if (terminate) ::kill(pid, SIGTERM);
    int status = -1;
    if (!test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60000)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  static size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  }

  const char* program_ = nullptr;
  testdata::TempFolder home_{"pelorin-deployment"};
  std::string out_ = home_.File("pelorin.log");
  std::unique_ptr<test::ClearedDeploymentEnvironment> cleared_;
};

TEST_F(PelorinDeploymentTest, ThePlanAndShipsServersOfTheEnvironmentAreReportedAndAsked) {
  const uint16_t redisPort = test::UnusedLoopbackPort();
  test::RedisServer redis(redisPort, kPlanPassword);
  ASSERT_TRUE(redis.Start()) << "redis-server did not start";
  const std::string document = R"({"spaceName":"harbour","items":[{"mmsi":413000301,"nameZH":"远洋之星",)"
                               R"("planTime":1700003600,"dynamic":"进港","startPos":"A1","pilots":["张三"]}]})";
  ASSERT_EQ(redis.Call({"SET", "harbour", document}), "+OK");
  test::FakeShipsServer ships;
  ships.SetBlockList(R"({"blockVersions":[4]})");
  ships.SetBlock(0, test::Zlib(test::PackBlock(4, {test::ShipRecord(1, kKnownShip, "HARBOUR STAR", "BHST")})));
  const std::string planHost = "127.0.0.1:" + std::to_string(redisPort);
  const std::string shipsHost = "127.0.0.1:" + std::to_string(ships.port());
  testdata::ScopedEnv plans("PELORIN_PLAN_HOST", planHost);
  testdata::ScopedEnv shipsVariable("PELORIN_SHIPS_HOST", shipsHost);

  const pid_t pid = Start();
  ASSERT_GT(pid, 0);
  const bool framed = WaitForFirstFrame(pid);
  const bool listAsked = framed && test::WaitFor(
                                       [&] {
                                         const std::vector<std::string> paths = ships.Paths();
                                         return std::find(paths.begin(), paths.end(), "/getblocklist") != paths.end();
                                       },
                                       30000);
  const std::string shipsDb = home_.File("Velmar.Pilot/cacheDb/cache.db");
  const bool filled = listAsked && test::WaitFor(
                                       [&] {
                                         CacheDb db;
                                         std::string name, callSign;
                                         return db.Open(shipsDb, false) && db.FindShip(kKnownShip, name, callSign) &&
                                                name == "HARBOUR STAR";
                                       },
                                       30000);
  // The subscription to the space's channel, and the document's GET on the
  // other connection.
  const bool subscribed = framed && redis.PublishToSubscriber("harbour", "AddOrUpdate");
  std::string clients;
  const bool fetched = framed && test::WaitFor(
                                     [&] {
                                       clients = redis.CallBulk({"CLIENT", "LIST"});
                                       return Has(clients, "cmd=get");
                                     },
                                     30000);
  const bool ended = EndsWithZero(pid, true);
  const std::string text = Output();
  ASSERT_TRUE(framed) << text;
  EXPECT_TRUE(Has(text, "plan server:          " + planHost + "\n")) << text;
  EXPECT_TRUE(Has(text, "ships data server:    " + shipsHost + "\n")) << text;
  EXPECT_TRUE(Has(text, "cloud service:        not set\n")) << text;
  EXPECT_TRUE(listAsked) << "the ships server heard no GET /getblocklist\n" << text;
  EXPECT_TRUE(filled) << "the ships database was not filled\n" << text;
  EXPECT_TRUE(subscribed) << "the plan client never subscribed to the space\n" << text;
  EXPECT_TRUE(fetched) << "the plan client never fetched the document:\n" << clients;
  EXPECT_TRUE(ended) << text;
}

// Servers that fail are named in the log after the start-up report, each
// once, with its address and why: the ships data server answering 500 to
// the block list (a real nginx, which also logs the Host each request
// carried), the plan server with nothing listening, the update server
// without its version document, the configuration server without its
// document and the storage service of the ready space, which nginx does not
// speak.
TEST_F(PelorinDeploymentTest, FailingServersAreNamedInTheLogAfterTheReport) {
  http_test::Nginx nginx("location = /getblocklist { return 500; }\n");
  ASSERT_TRUE(nginx.ok) << nginx.ErrorLog();
  const std::string web = "127.0.0.1:" + std::to_string(nginx.plainPort);
  const std::string planHost = "127.0.0.1:" + std::to_string(test::UnusedLoopbackPort());
  testdata::ScopedEnv shipsVariable("PELORIN_SHIPS_HOST", web);
  testdata::ScopedEnv plans("PELORIN_PLAN_HOST", planHost);
  testdata::ScopedEnv update("PELORIN_UPDATE_HOST", "127.0.0.1");
  testdata::ScopedEnv updatePort("PELORIN_UPDATE_PORT", std::to_string(nginx.plainPort));
  testdata::ScopedEnv config("PELORIN_CONFIG_HOST", web);
  testdata::ScopedEnv storage("PELORIN_STORAGE_HOST", web);
  const std::string configLine =
      "pelorin: configuration server http://" + web + " answers wrongly: configuration document: HTTP status 404\n";
  const std::string storageLine =
      "pelorin: storage service http://" + web + " answers wrongly: file list: HTTP status 404\n";
  const std::string shipsLine =
      "pelorin: ships data server http://" + web + " answers wrongly: block list: HTTP status 500\n";
  const std::string planLine =
      "pelorin: plan server tcp:" + planHost + " cannot be reached: Connection refused (trying again)\n";
  const std::string updateLine =
      "pelorin: update server http://" + web + " answers wrongly: version document: HTTP status 404\n";

  const pid_t pid = Start();
  ASSERT_GT(pid, 0);
  const std::string text = RunUntilSaid(pid, {shipsLine, planLine, updateLine, configLine, storageLine});
  const size_t report = text.find("ships data server:    " + web + "\n");
  ASSERT_NE(report, std::string::npos) << text;
  for (const std::string& line : {shipsLine, planLine, updateLine, configLine, storageLine}) {
    EXPECT_GT(text.find(line), report) << line << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << "said once: " << line << text;
  }
  // The requests named the port the servers were asked on.
  const std::string requests = nginx.RequestLog();
  EXPECT_TRUE(Has(requests, "/getblocklist 500 ")) << requests;
  EXPECT_TRUE(Has(requests, "/download/updpilot32.json 404 ")) << requests;
  EXPECT_TRUE(Has(requests, "/cloudconfig.json 404 ")) << requests;
  EXPECT_TRUE(Has(requests, "/storage/1 404 ")) << requests;
  EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), static_cast<long>(CountOf(requests, " " + web + "\n")))
      << requests;
}

// Servers whose replies trickle a byte a second (the update server's
// version document, the ships server's block list, the base map's tiles)
// do not hold the program: SIGTERM while they are under way ends it within
// seconds, with status 0, and no given-up request is blamed on its server.
TEST_F(PelorinDeploymentTest, TheEndIsNotHeldByServersWhoseRepliesTrickle) {
  using http_test::Misbehaviour;
  http_test::MisbehavingServer update(Misbehaviour::kTrickleAfterHeader);
  http_test::MisbehavingServer ships(Misbehaviour::kTrickleAfterHeader);
  http_test::MisbehavingServer tiles(Misbehaviour::kTrickleAfterHeader);
  testdata::ScopedEnv updateHost("PELORIN_UPDATE_HOST", "127.0.0.1:" + std::to_string(update.port()));
  testdata::ScopedEnv shipsHost("PELORIN_SHIPS_HOST", "127.0.0.1:" + std::to_string(ships.port()));
  testdata::ScopedEnv tileHost("PELORIN_TILE_HOST", "127.0.0.1:" + std::to_string(tiles.port()));
  {
    ASSERT_TRUE(OpenSettingsStoreAt(home_.File("Velmar.Pilot/.velmar.cfg")).opened);
    SettingsStore().Set("MapType", "1");
    CloseSettingsStore();
  }
  const pid_t pid = Start();
  ASSERT_GT(pid, 0);
  const bool framed = WaitForFirstFrame(pid);
  const bool trickling =
      framed &&
      test::WaitFor(
          [&] { return update.trickledBytes() > 0 && ships.trickledBytes() > 0 && tiles.trickledBytes() > 0; }, 60000);
  const auto termAt = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  int status = -1;
  const bool ended = test::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 15000);
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - termAt).count();
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  const std::string text = Output();
  ASSERT_TRUE(framed) << text;
  EXPECT_TRUE(trickling) << "update " << update.requests() << ", ships " << ships.requests() << ", tiles "
                         << tiles.requests() << " requests\n"
                         << text;
  EXPECT_TRUE(ended) << "still running 15 s after SIGTERM\n" << text;
  EXPECT_LT(tookMs, 15000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  // A stall may have been said meanwhile on a slow machine; a request the
  // end gave up is never blamed on its server.
  for (const char* blame : {" cannot be reached", " answers wrongly"}) EXPECT_FALSE(Has(text, blame)) << text;
  EXPECT_FALSE(Has(text, "did not end within")) << text;
}

// A plan server answering garbage is said once, with its address, and
// called again only after a growing wait, never many times a second; once
// it answers well, the next attempt fetches the space's document.
TEST_F(PelorinDeploymentTest, APlanServerAnsweringGarbageIsSaidAndCalledAgainRarely) {
  test::FakeRedisPeer peer(test::FakeRedisPeer::Mode::kGarbage);
  ASSERT_TRUE(peer.ok());
  peer.Set("harbour", R"({"spaceName":"harbour","items":[]})");
  const std::string planHost = "127.0.0.1:" + std::to_string(peer.port());
  testdata::ScopedEnv plans("PELORIN_PLAN_HOST", planHost);
  const std::string planLine = "pelorin: plan server tcp:" + planHost +
                               " answers wrongly: AUTH: a reply that is not of the Redis protocol (trying again)\n";
  const std::string connectedLine = "pelorin: plan server tcp:" + planHost + " connected\n";

  const pid_t pid = Start();
  ASSERT_GT(pid, 0);
  const bool framed = WaitForFirstFrame(pid);
  const bool said = framed && test::WaitFor([&] { return Has(Output(), planLine); }, 60000);
  // Both connections fail at once; the next pair comes after more than 5 s,
  // the one after that after more than 10 s.
  const auto firstPair = std::chrono::steady_clock::now();
  test::WaitFor([&] { return std::chrono::steady_clock::now() - firstPair > std::chrono::seconds(10); }, 15000);
  const size_t inTenSeconds = peer.Accepted();
  peer.SetMode(test::FakeRedisPeer::Mode::kWell);
  const bool fetched = said && test::WaitFor([&] { return peer.Commands("GET") > 0; }, 60000);
  const bool connected = fetched && test::WaitFor([&] { return Has(Output(), connectedLine); }, 10000);
  const bool ended = EndsWithZero(pid, true);
  const std::string text = Output();
  ASSERT_TRUE(framed) << text;
  EXPECT_TRUE(said) << text;
  EXPECT_LE(inTenSeconds, 6u) << "connections made until ten seconds after the first failure";
  EXPECT_TRUE(fetched) << "the document was not fetched once the server answered well\n" << text;
  EXPECT_TRUE(connected) << text;
  EXPECT_EQ(text.find(planLine), text.rfind(planLine)) << "said once\n" << text;
  EXPECT_TRUE(ended) << text;
}

// Another process holding the settings store's write lock from before the
// start (a sqlite3 shell's "BEGIN IMMEDIATE", a converter on a slow disk):
// the window opens and runs, what it writes meanwhile (the scale of the
// command line, the panel setting it stores as it opens) is said to be kept,
// and once the other lets go it is written; nothing is named lost. A scale
// the other wrote under its lock is newer than the kept one: it stays, and
// is said.
TEST_F(PelorinDeploymentTest, WhatTheWindowWritesToAHeldSettingsStoreIsKeptAndWrittenOnceFree) {
  const struct {
    const char* name;
    const char* other;  // what the holder writes before it lets go ("": nothing)
    double scale;       // the store's ChartScale 3 s after it let go
    bool newerSaid;
  } cases[] = {
      {"nothing written by the other", "", 25000, false},
      {"the other wrote the scale", "INSERT OR REPLACE INTO config(key,val) VALUES('ChartScale','77777')", 77777, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One home for both: the second starts where the first ended.
    const std::string store = home_.File("Velmar.Pilot/.velmar.cfg");
    SqliteBase holder;
    ASSERT_TRUE(holder.Open(store));
    ASSERT_TRUE(holder.Exec("BEGIN IMMEDIATE"));
    const pid_t pid = Start({"--scale", "25000"});
    ASSERT_GT(pid, 0);
    const bool framed = WaitForFirstFrame(pid);
    const bool kept =
        framed &&
        test::WaitFor(
            [&] { return Has(Output(), " is held: another process holds it, so what is written to it meanwhile"); },
            60000);
    if (*c.other != '\0') {
      ASSERT_TRUE(holder.Exec(c.other));
    }
    ASSERT_TRUE(holder.Exec("COMMIT"));
    const bool written = test::WaitFor(
        [&] {
          const std::string out = Output();
          return Has(out, " is free again: what was kept for it is written (") ||
                 Has(out, " was written by another process meanwhile");
        },
        60000);
    // The program runs on: 3 s later the store still holds the newest value.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    KvTable check;
    ASSERT_TRUE(check.Open(store, "config"));
    EXPECT_NEAR(check.GetDouble("ChartScale"), c.scale, 1) << Output();
    EXPECT_FALSE(check.Get("PannelSetting").empty()) << Output();
    check = KvTable();
    holder.Close();
    const bool ended = EndsWithZero(pid, true);
    const std::string text = Output();
    EXPECT_TRUE(framed) << text;
    EXPECT_TRUE(kept) << text;
    EXPECT_TRUE(written) << text;
    EXPECT_TRUE(ended) << text;
    EXPECT_FALSE(Has(text, "could not be written")) << text;
    EXPECT_EQ(Has(text, "\"ChartScale\" was written by another process meanwhile"), c.newerSaid) << text;
  }
}

// A file the storage service brings while another process holds the
// settings store (held from the moment the download was asked until after
// it arrived): downloaded once, kept whole beside its place, said held in
// plain words, and put in place with its record once the store is free.
// Nothing in the program's folder is left readable by others.
TEST_F(PelorinDeploymentTest, AFileThatArrivesWhileTheStoreIsHeldIsDownloadedOnceAndKeptPrivate) {
  std::vector<uint8_t> catalogue;
  std::string why;
  ASSERT_TRUE(ChartIndexWriter::BuildCatalog(0, {}, catalogue, why)) << why;
  const std::string served(catalogue.begin(), catalogue.end());
  HeldDownloadService service({{"cells.cat", served}}, "cells.cat");
  const std::string app = home_.File("Velmar.Pilot");
  const pid_t pid = Start();
  ASSERT_GT(pid, 0);
  const bool downloading = service.WaitAsked();
  SqliteBase holder;
  ASSERT_TRUE(holder.Open(app + "/.velmar.cfg"));
  ASSERT_TRUE(holder.Exec("BEGIN IMMEDIATE"));
  service.Hold();
  const std::string waits = "data/cells.cat arrived whole: the settings store " + app +
                            "/.velmar.cfg is held: another process holds it, so it waits beside its place and is put "
                            "there once it is free; it is not fetched again";
  const bool kept = test::WaitFor([&] { return Has(Output(), waits); }, 60000);
  ASSERT_TRUE(holder.Exec("COMMIT"));
  holder.Close();
  const bool placed = test::WaitFor(
      [&] { return Has(Output(), "data/cells.cat is in place and recorded: the settings store is free again"); },
      60000);
  const bool ended = EndsWithZero(pid, true);
  const std::string text = Output();
  EXPECT_TRUE(downloading) << text;
  EXPECT_TRUE(kept) << text;
  EXPECT_TRUE(placed) << text;
  EXPECT_TRUE(ended) << text;
  EXPECT_EQ(service.Downloads(), 1) << "downloaded once\n" << text;
  std::string inPlace;
  ASSERT_TRUE(test::ReadFile(app + "/data/cells.cat", inPlace));
  EXPECT_EQ(inPlace, served);
  EXPECT_FALSE(Has(text, "not fetched:")) << text;
  // Nothing a later start would have to make private.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(app)) {
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 077, 0u) << entry.path() << " is open to others";
    }
  }
}

// The files a download kept whole beside its place leaves, the store held,
// when the program is killed (kill -9, as a power cut or a crash would end
// it): the next start puts the file in place with its record, the service
// seeing no second download, the file identical to the service's; what is
// not whole and checked (cut, other bytes, a record without its download,
// a download without its record) is deleted, said as what it was, and the
// file fetched again. The small catalogue goes through every case; the
// converted real cell (PELORIN_REAL_CELL_HOME), brought by the mode that
// downloads all listed cells, is kept whole and put in place.
TEST_F(PelorinDeploymentTest, AFileKeptWholeWhenTheProgramIsKilledIsPutInPlaceByTheNextStart) {
  std::vector<uint8_t> catalogue;
  std::string why;
  ASSERT_TRUE(ChartIndexWriter::BuildCatalog(0, {}, catalogue, why)) << why;
  struct ServedSet {
    std::string name;  // the file held while it arrives
    std::vector<storage_test::FakeFile> files;
    std::string downMode;  // "DownMode", when set
    bool everyCase;        // else only the whole one
  };
  std::vector<ServedSet> sets = {
      {"cells.cat", {{"cells.cat", std::string(catalogue.begin(), catalogue.end())}}, "", true}};
  const char* cellHome = std::getenv("PELORIN_REAL_CELL_HOME");
  if (cellHome != nullptr) {
    ServedSet real{"US4MD81M.vec", {}, "2", false};
    for (const char* name : {"US4MD81M.vec", "cells.cat", "global.ftb", "global.smc"}) {
      std::string bytes;
      ASSERT_TRUE(test::ReadFile(std::string(cellHome) + "/Velmar.Pilot/data/" + name, bytes)) << name;
      real.files.emplace_back(name, bytes);
    }
    sets.push_back(std::move(real));
  }
  for (const ServedSet& set : sets) {
    SCOPED_TRACE(set.name);
    const std::string& name = set.name;
    const std::string served = set.files.front().content;
    ASSERT_GE(served.size(), 8u);
    HeldDownloadService service(set.files, name);
    const std::string app = home_.File("Velmar.Pilot");
    std::filesystem::remove_all(app);
    ASSERT_NO_FATAL_FAILURE(test::ReturningUsersHome(home_.path()));
    if (!set.downMode.empty()) {
      ASSERT_TRUE(OpenSettingsStoreAt(app + "/.velmar.cfg").opened);
      SettingsStore().Set("DownMode", set.downMode);
      CloseSettingsStore();
    }
    const std::string place = app + "/data/" + name;
    const std::string part = app + "/data/." + name + ".part";
    const std::string record = part + ".checked";

    // The file arrives while the store is held; the program is killed.
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(service.WaitAsked()) << Output();
    SqliteBase holder;
    ASSERT_TRUE(holder.Open(app + "/.velmar.cfg"));
    ASSERT_TRUE(holder.Exec("BEGIN IMMEDIATE"));
    service.Hold();
    const bool kept =
        test::WaitFor([&] { return Has(Output(), "data/" + name + " arrived whole: the settings store "); }, 60000);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(holder.Exec("COMMIT"));
    holder.Close();
    ASSERT_TRUE(kept) << Output();
    ASSERT_EQ(service.Downloads(), 1);
    std::string left;
    ASSERT_TRUE(test::ReadFile(part, left));
    ASSERT_EQ(left, served) << "kept whole beside its place";
    ASSERT_TRUE(std::filesystem::exists(record));
    ASSERT_FALSE(std::filesystem::exists(place));
    const std::string snapshot = home_.File("killed");
    std::filesystem::remove_all(snapshot);
    std::filesystem::copy(app, snapshot, std::filesystem::copy_options::recursive);

    std::string otherBytes = served;
    otherBytes[otherBytes.size() / 2] ^= 0x5a;
    const std::string again = "; the file is fetched again";
    const std::string keptAs = "data/." + name + ".part deleted: an earlier run kept it as a whole download, but ";
    const struct {
      const char* name;
      std::function<void()> change;  // what is made of what the kill left
      bool placed;
      std::string said;
    } cases[] = {
        {"whole, with its record", [] {}, true,
         "data/" + name + " put in place: an earlier run downloaded it whole and checked it, and its " +
             std::to_string(served.size()) +
             " bytes are the version the stored file list wants; it is not fetched again"},
        {"cut short", [&] { std::filesystem::resize_file(part, served.size() / 2); }, false,
         keptAs + "it is cut short (" + std::to_string(served.size() / 2) + " bytes of the " +
             std::to_string(served.size()) + " bytes its record names)" + again},
        {"other bytes", [&] { http_test::WriteFile(part, otherBytes); }, false,
         keptAs + "its bytes are not the version the stored file list wants (" + std::to_string(served.size()) +
             " bytes)" + again},
        {"a record without its download", [&] { std::filesystem::remove(part); }, false,
         "data/." + name + ".part.checked deleted: the download it records is no longer beside its place" + again},
        {"a download without its record", [&] { std::filesystem::remove(record); }, false,
         "data/." + name + ".part deleted: a download an earlier run did not finish left it (" +
             std::to_string(served.size()) + " bytes)"},
    };
    for (const auto& c : cases) {
      if (!set.everyCase && !c.placed) continue;
      SCOPED_TRACE(c.name);
      std::filesystem::remove_all(app);
      std::filesystem::copy(snapshot, app, std::filesystem::copy_options::recursive);
      c.change();
      const long before = service.Downloads();
      const pid_t next = Start();
      ASSERT_GT(next, 0);
      std::string inPlace;
      const bool done = test::WaitFor(
          [&] {
            return Has(Output(), c.said) && test::ReadFile(place, inPlace) && inPlace == served &&
                   service.Downloads() == before + (c.placed ? 0 : 1);
          },
          90000);
      const bool ended = EndsWithZero(next, true);
      const std::string text = Output();
      EXPECT_TRUE(done) << text;
      EXPECT_TRUE(ended) << text;
      EXPECT_EQ(service.Downloads(), before + (c.placed ? 0 : 1)) << text;
      ASSERT_TRUE(test::ReadFile(place, inPlace));
      EXPECT_EQ(inPlace, served) << "identical to the service's";
      EXPECT_FALSE(std::filesystem::exists(part));
      EXPECT_FALSE(std::filesystem::exists(record));
      EXPECT_FALSE(Has(text, "did not finish") && c.placed) << text;
    }
  }
  if (cellHome == nullptr) GTEST_SKIP() << "the real cell's download needs PELORIN_REAL_CELL_HOME";
}

// A start offline names the cells its catalogue lists whose files are not
// in data/ (a download cut before its file was put in place, its part gone
// with the cut), and says nothing of the kind when every one is there.
TEST_F(PelorinDeploymentTest, AnOfflineStartNamesTheListedCellsWhoseFilesAreMissing) {
  const char* cellHome = std::getenv("PELORIN_REAL_CELL_HOME");
  if (cellHome == nullptr) GTEST_SKIP() << "needs the real cell's home";
  const std::string data = home_.path() + "/Velmar.Pilot/data/";
  const struct {
    const char* what;
    bool cellThere;
  } cases[] = {{"the downloaded catalogue without its cell", false}, {"the catalogue with its cell", true}};
  testdata::ScopedEnv offline("PELORIN_STORAGE_HOST", "127.0.0.1:9");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    // The stored list records as in place what the download put there,
    // the cell as still to come when it is not.
    std::vector<StorageFile> listed;
    for (const char* name : {"US4MD81M.vec", "cells.cat", "global.ftb", "global.smc"}) {
      std::string bytes;
      ASSERT_TRUE(test::ReadFile(std::string(cellHome) + "/Velmar.Pilot/data/" + name, bytes)) << name;
      StorageFile f;
      f.name = name;
      f.fileHash = XXH64(bytes.data(), bytes.size(), 0);
      f.state = StorageFile::kCurrent;
      if (std::string(name) == "US4MD81M.vec" && !c.cellThere) {
        f.state = StorageFile::kNotLocal;
      } else {
        std::filesystem::copy_file(std::string(cellHome) + "/Velmar.Pilot/data/" + name, data + name);
      }
      listed.push_back(f);
    }
    std::vector<uint8_t> list;
    SerializeFileList(listed, StorageListTrailer{}, list);
    ASSERT_TRUE(OpenSettingsStoreAt(home_.File("Velmar.Pilot/.velmar.cfg")).opened);
    ASSERT_TRUE(SettingsStore().SetBinary(kWorkspaceFileListKey, list.data(), list.size()));
    CloseSettingsStore();
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    const std::string missing =
        "chart cells missing:  1 listed in the catalogue but not in " + data + ": US4MD81M.vec (a download";
    const std::string text = RunUntilSaid(pid, {c.cellThere ? "chart cells:          1 in" : missing.c_str()});
    EXPECT_EQ(Has(text, "chart cells missing:"), !c.cellThere) << text;
  }
}

// The program ended while another process holds a read transaction on the
// settings store: the file that arrived meanwhile is in place, its record
// waits past the end's wait, and the end names it and says what the next
// start does; that start records it without fetching it again.
TEST_F(PelorinDeploymentTest, TheEndNamesAFileWhoseRecordStillWaits) {
  std::vector<uint8_t> catalogue;
  std::string why;
  ASSERT_TRUE(ChartIndexWriter::BuildCatalog(0, {}, catalogue, why)) << why;
  const std::string served(catalogue.begin(), catalogue.end());
  HeldDownloadService service({{"cells.cat", served}}, "cells.cat");
  const std::string app = home_.File("Velmar.Pilot");
  const pid_t pid = Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(service.WaitAsked()) << Output();
  SqliteBase reader;
  ASSERT_TRUE(reader.Open(app + "/.velmar.cfg"));
  ASSERT_TRUE(reader.Exec("BEGIN"));
  ASSERT_TRUE(reader.Exec("SELECT count(*) FROM config"));  // a shared lock to the transaction's end
  service.Hold();
  const bool waits =
      test::WaitFor([&] { return Has(Output(), "data/cells.cat is in place, its record waits"); }, 60000);
  const bool ended = EndsWithZero(pid, true);
  const std::string text = Output();
  EXPECT_TRUE(waits) << text;
  EXPECT_TRUE(ended) << text;
  EXPECT_TRUE(Has(text, "data/cells.cat is in place, but not recorded at the end: the settings store " + app +
                            "/.velmar.cfg is still held: another process"))
      << text;
  EXPECT_TRUE(Has(text,
                  "; the next start finds it whole once the storage service lists its files, and records it "
                  "without fetching it again"))
      << text;
  ASSERT_TRUE(reader.Exec("COMMIT"));
  reader.Close();

  // The next start: recorded, not fetched.
  const pid_t next = Start();
  ASSERT_GT(next, 0);
  const bool recorded = test::WaitFor(
      [&] {
        KvTable check;
        std::vector<uint8_t> bytes;
        std::vector<StorageFile> files;
        StorageListTrailer trailer;
        if (!check.Open(app + "/.velmar.cfg", "config") || check.GetBinary(kWorkspaceFileListKey, bytes) <= 0 ||
            !ParseFileList(bytes.data(), bytes.size(), files, trailer)) {
          return false;
        }
        return std::ranges::any_of(
            files, [](const StorageFile& f) { return f.name == "cells.cat" && f.state == StorageFile::kCurrent; });
      },
      90000);
  EXPECT_TRUE(EndsWithZero(next, true)) << Output();
  EXPECT_TRUE(recorded) << Output();
  EXPECT_EQ(service.Downloads(), 1) << Output();
  std::string inPlace;
  ASSERT_TRUE(test::ReadFile(app + "/data/cells.cat", inPlace));
  EXPECT_EQ(inPlace, served);
}

// The view keys at the end of a run: written only when the user changed
// the view. A run without input leaves them as they were, to the byte; a
// scale another process writes while the program runs stays; a centre
// another process wrote while the store was free, before it held the store
// against readers, is no "meanwhile": the drag made after it is stored
// once the hold is let go within the end's wait.
TEST_F(PelorinDeploymentTest, TheViewIsStoredOnlyWhereTheUserChangedIt) {
  const struct {
    const char* name;
    const char* other;  // what another process writes while the program runs, the store free
    bool drag;          // then the store held against readers and the chart dragged
    const char* scale;  // the stored ChartScale at the end (null: the view's, at the centre it moved to)
  } cases[] = {
      {"no input", "", false, "20000"},
      {"another process writes the scale", "UPDATE config SET val='77777' WHERE key='ChartScale'", false, "77777"},
      {"another process writes the centre, then holds the store; a drag",
       "UPDATE config SET val='52.2' WHERE key='ChartCenterY'", true, nullptr},
  };
  const std::string store = home_.File("Velmar.Pilot/.velmar.cfg");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      KvTable view;
      ASSERT_TRUE(view.Open(store, "config"));
      ASSERT_TRUE(view.Set("ChartScale", "20000"));
      ASSERT_TRUE(view.Set("ChartCenterX", "4.4"));
      ASSERT_TRUE(view.Set("ChartCenterY", "52.1"));
    }
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    const bool framed = WaitForFirstFrame(pid);
    SqliteBase other;
    ASSERT_TRUE(other.Open(store));
    if (*c.other != '\0') {
      ASSERT_TRUE(other.Exec(c.other));
      // The program's housekeeping (once a second) follows it.
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    }
    bool dragged = false, kept = false;
    if (c.drag) {
      ASSERT_TRUE(other.Exec("PRAGMA locking_mode=EXCLUSIVE"));
      ASSERT_TRUE(other.Exec("INSERT OR REPLACE INTO config(key,val) VALUES('OtherTool','1')"));
      test::XTestInput x;
      int left = 0, top = 0, width = 0, height = 0;
      dragged = x.ok() && x.FindWindow("Pelorin", left, top, width, height);
      if (dragged) {
        x.Drag(left + width / 2, top + height / 2, left + width / 2 + 200, top + height / 2 + 150);
      }
      ::kill(pid, SIGTERM);
      kept = test::WaitFor(
          [&] { return Has(Output(), " is held: another process holds it, so what is written to it meanwhile"); },
          20000);
      // The whole view is kept by now; let go within the end's wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      other.Close();
    }
    const bool ended = EndsWithZero(pid, !c.drag);
    other.Close();
    const std::string text = Output();
    EXPECT_TRUE(framed) << text;
    EXPECT_TRUE(ended) << text;
    KvTable check;
    ASSERT_TRUE(check.Open(store, "config"));
    if (c.scale != nullptr) {
      EXPECT_EQ(check.Get("ChartScale"), c.scale) << text;
    }
    if (c.drag) {
      EXPECT_TRUE(dragged) << text;
      EXPECT_TRUE(kept) << text;
      EXPECT_NE(check.Get("ChartCenterX"), "4.4") << text;
      EXPECT_NE(check.Get("ChartCenterY"), "52.2") << "the drag's centre is stored\n" << text;
      EXPECT_NE(check.Get("ChartCenterY"), "52.1") << text;
      EXPECT_TRUE(Has(text, " is free again: what was kept for it is written (\"ChartCenterX\", \"ChartCenterY\""))
          << text;
    } else {
      EXPECT_EQ(check.Get("ChartCenterX"), "4.4") << text;
      EXPECT_EQ(check.Get("ChartCenterY"), "52.1") << text;
    }
    EXPECT_FALSE(Has(text, "written by another process")) << text;
    EXPECT_FALSE(Has(text, "could not be")) << text;
  }
}

TEST_F(PelorinDeploymentTest, UnsetServicesAreReportedAndAMalformedOneIsRefusedByName) {
  testdata::ScopedEnv ships("PELORIN_SHIPS_HOST", "host:99999");
  const pid_t pid = Start({"--quit-after", "3000"});
  ASSERT_GT(pid, 0);
  const bool framed = WaitForFirstFrame(pid);
  const bool ended = EndsWithZero(pid, false);
  const std::string text = Output();
  EXPECT_TRUE(framed) << "the program goes on\n" << text;
  EXPECT_TRUE(ended) << text;
  EXPECT_TRUE(Has(text,
                  "pelorin: PELORIN_SHIPS_HOST \"host:99999\" refused: the port is not a whole number "
                  "within 1 to 65535; the ships data server stays unset\n"))
      << text;
  for (const char* line :
       {"cloud service:        not set\n", "configuration server: not set\n", "storage service:      not set\n",
        "target server:        not set\n", "tile server:          not set\n", "plan server:          not set\n",
        "ships data server:    not set (PELORIN_SHIPS_HOST refused)\n", "update server:        not set\n",
        "cell key:             not set\n"}) {
    EXPECT_TRUE(Has(text, line)) << line << text;
  }
}

// Hostile values in every variable: credentials, a secret in a query, a
// path, a fragment or an encoded user part, an endless value, and bytes that
// are not UTF-8 (an 8-bit CSI, overlong forms, a surrogate, a C1 control, a
// sequence cut short). Each is refused by name without its secret on a short
// line, the program goes on, and all it writes stays UTF-8 text without
// controls; so it does when the home's own name is not UTF-8, whatever the
// start makes of that home.
TEST_F(PelorinDeploymentTest, HostileValuesLeaveNoPasswordAndNoRawByteInTheLog) {
  const std::string secret = "Pw0rd-4711";
  const std::string bytes = "\x9b[2J\xc0\xae\xed\xa0\x80\xc2\x85\xe4\xb8";
  std::vector<std::unique_ptr<testdata::ScopedEnv>> set;
  const std::string forms[] = {"http://admin:" + secret + "@host" + bytes + "/",
                               "user:" + secret + "@host",
                               "redis://:" + secret + bytes + "@host",
                               secret + "@host" + bytes,
                               "127.0.0.1:7?token=" + secret,
                               "http://127.0.0.1:8080/tiles?key=" + secret,
                               "127.0.0.1#" + secret,
                               "127.0.0.1/?password=" + secret,
                               "user%3A" + secret + "%40host",
                               std::string(130000, 'a') + "?token=" + secret};
  // Each variable but the update server's TLS switch and port, whose refusal
  // would leave its host unread.
  std::vector<std::string> variables;
  for (const char* variable : test::ClearedDeploymentEnvironment::kVariables) {
    const std::string name = variable;
    if (name == "PELORIN_UPDATE_TLS" || name == "PELORIN_UPDATE_PORT") continue;
    set.push_back(std::make_unique<testdata::ScopedEnv>(variable, forms[variables.size() % std::size(forms)]));
    variables.push_back(name);
  }
  const pid_t pid = Start({"--quit-after", "3000"});
  ASSERT_GT(pid, 0);
  const bool framed = WaitForFirstFrame(pid);
  const bool ended = EndsWithZero(pid, false);
  std::string text = Output();
  EXPECT_TRUE(framed) << "the program goes on\n" << text;
  EXPECT_TRUE(ended) << text;
  EXPECT_EQ(test::LogTextFault(text), "") << text;
  EXPECT_EQ(text.find(secret), std::string::npos) << text;
  // The account is named by its variable alone.
  for (const std::string& variable : variables) {
    const std::string named = variable == "PELORIN_CLOUD_ACCOUNT" ? " refused: " : " \"";
    EXPECT_TRUE(Has(text, "pelorin: " + variable + named)) << variable << " refused by name\n" << text;
  }
  EXPECT_TRUE(Has(text, "(130017 bytes) refused: ")) << text;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 2000u) << line.substr(0, 200);

  const std::string home = home_.File("home\x9b\xff");
  std::filesystem::create_directories(home);
  const pid_t second = Start({"--quit-after", "3000"}, home);
  ASSERT_GT(second, 0);
  int status = 0;
  const bool secondEnded = test::WaitFor([&] { return ::waitpid(second, &status, WNOHANG) == second; }, 120000);
  if (!secondEnded) {
    ::kill(second, SIGKILL);
    ::waitpid(second, &status, 0);
  }
  EXPECT_TRUE(secondEnded) << "--quit-after ends it";
  text = Output();
  EXPECT_EQ(test::LogTextFault(text), "") << text;
  EXPECT_EQ(text.find(secret), std::string::npos) << text;
  EXPECT_TRUE(Has(text, "home\\x9b\\xff")) << "the home is named, written out\n" << text;
}

// The configuration document's addresses are held to the rule of the
// variables. A document served on loopback names the storage service
// ("cloud") and the target server (the enciphered "lbs", which the shell
// reads once the document arrives): plain hosts are taken and used; a port
// beyond 1 to 65535, a host with a password, a path with a key in its
// query, or a line break has each refused in one line naming the service
// without the secret, and the deployment's services stay in use, nothing
// naming or asking the document's address.
// Each document in a home of its own, so that none is stored from before.
TEST_F(PelorinDeploymentTest, TheConfigurationDocumentsAddressesAreHeldToTheRuleOfTheVariables) {
  const std::string secret = "Pw0rd-4711";
  http_test::Nginx config;
  ASSERT_TRUE(config.ok) << config.ErrorLog();
  http_test::ScriptedServer targets([&targets](int fd, int) { test::AnswerTargetRequests(fd, *targets.stopFlag()); },
                                    http_test::ScriptedServer::Serving::kConcurrently);
  ASSERT_NE(targets.port(), 0);
  const std::string configPort = std::to_string(config.plainPort);
  const std::string targetPort = std::to_string(targets.port());
  testdata::ScopedEnv configHost("PELORIN_CONFIG_HOST", "127.0.0.1:" + configPort);
  testdata::ScopedEnv storageHost("PELORIN_STORAGE_HOST", "127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()));
  testdata::ScopedEnv targetHost("PELORIN_TARGET_HOST", "127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()));
  // Ports beyond 1 to 65535 whose low 16 bits are the two servers' ports:
  // refused, never taken as those.
  const std::string wrappedStorage = std::to_string(65536 + config.plainPort);
  const std::string wrappedTarget = std::to_string(int(targets.port()) - 65536);
  const struct {
    std::string storage;  // the hosts the document names
    std::string target;
    std::vector<std::string> said;  // the lines that say what became of them
    nlohmann::json storagePort = nullptr;  // the ports it names; null: the servers'
    nlohmann::json targetPort = nullptr;
  } documents[] = {
      {"127.0.0.1",
       "127.0.0.1",
       {"pelorin: storage service: now http://127.0.0.1:" + configPort + " (named by the configuration document; ",
        "pelorin: target server tcp:127.0.0.1:" + targetPort + " connected\n"}},
      {"127.0.0.1",
       "127.0.0.1",
       {"pelorin: storage service \"127.0.0.1\" (port " + wrappedStorage +
            ") named by the configuration document refused: the port is not a whole number within 1 to 65535; the "
            "storage service stays http://127.0.0.1:",
        "pelorin: target server \"127.0.0.1\" (port " + wrappedTarget +
            ") named by the configuration document refused: the port is not a whole number within 1 to 65535; the "
            "target server stays 127.0.0.1:"},
       65536 + config.plainPort,
       int(targets.port()) - 65536},
      {"user:" + secret + "@1.2.3.4",
       "user:" + secret + "@1.2.3.4",
       {"pelorin: storage service \"***@1.2.3.4\" (port " + configPort +
            ") named by the configuration document refused: a user part (USER@HOST) is not taken",
        "pelorin: target server \"***@1.2.3.4\" (port " + targetPort +
            ") named by the configuration document refused: a user part (USER@HOST) is not taken"}},
      {"1.2.3.4:6801/p?key=" + secret,
       "1.2.3.4:6801/p?key=" + secret,
       {"pelorin: storage service \"1.2.3.4:6801/***\" (port " + configPort +
            ") named by the configuration document refused: the host is not a valid host name or address",
        "pelorin: target server \"1.2.3.4:6801/***\" (port " + targetPort +
            ") named by the configuration document refused: the host is not a valid host name or address"}},
      {"1.2.3.4\n" + secret,
       "1.2.3.4\n",
       {"pelorin: storage service \"***\" (port " + configPort +
            ") named by the configuration document refused: the host is not a valid host name or address",
        "pelorin: target server \"1.2.3.4\" (port " + targetPort +
            ") named by the configuration document refused: a blank or line break around the host"}},
  };
  for (size_t i = 0; i < std::size(documents); ++i) {
    const auto& d = documents[i];
    SCOPED_TRACE(d.target);
    std::vector<uint8_t> sealed;
    const nlohmann::json namedStorage = d.storagePort.is_null() ? nlohmann::json(config.plainPort) : d.storagePort;
    const nlohmann::json namedTarget = d.targetPort.is_null() ? nlohmann::json(targets.port()) : d.targetPort;
    ASSERT_TRUE(
        EncipherEntry(kTargetServiceKey, nlohmann::json{{"host", d.target}, {"port", namedTarget}}.dump(), sealed));
    std::string lbs;
    Base64EncodeText(sealed.data(), static_cast<int32_t>(sealed.size()), lbs);
    config.Serve("cloudconfig.json",
                 nlohmann::json{{"cloud", {{"host", d.storage}, {"port", namedStorage}}}, {"lbs", lbs}}.dump());
    const std::string home = home_.File("document-" + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(test::ReturningUsersHome(home));
    const pid_t pid = Start({}, home);
    ASSERT_GT(pid, 0);
    const std::string text = RunUntilSaid(pid, d.said);
    for (const std::string& line : d.said) EXPECT_EQ(text.find(line), text.rfind(line)) << "said once: " << line;
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_EQ(text.find("key="), std::string::npos) << text;
    EXPECT_EQ(test::LogTextFault(text), "") << text;
    // Nothing tried or named the refused address.
    if (!d.storagePort.is_null()) {
      EXPECT_EQ(text.find("storage service: now"), std::string::npos) << text;
      EXPECT_EQ(text.find("target server tcp:127.0.0.1:" + targetPort + " "), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("1.2.3.4:6801 "), std::string::npos) << text;
    EXPECT_EQ(text.find("tcp:1.2.3.4"), std::string::npos) << text;
    EXPECT_EQ(text.find("http://1.2.3.4"), std::string::npos) << text;
  }
}

// Without any of the variables the program reaches nothing but its display,
// though its storage space is ready: under strace every connection goes to
// a Unix socket or loopback, nothing goes to a name server and no name is
// looked up (no address list is asked of the kernel, as a lookup does first).
TEST_F(PelorinDeploymentTest, WithoutTheVariablesNothingButLoopbackIsReached) {
  const std::string strace = "/usr/bin/strace";
  ASSERT_EQ(::access(strace.c_str(), X_OK), 0) << "strace is needed (tools/install-deps.sh)";
  const std::string trace = home_.File("calls.txt");
  const pid_t pid = test::SpawnProgram(
      strace, home_.path(),
      {"-f", "-qq", "-e", "trace=connect,sendto,sendmsg", "-o", trace, program_, "--quit-after", "8000"}, out_);
  ASSERT_GT(pid, 0);
  const bool framed = WaitForFirstFrame(pid);
  const bool ended = EndsWithZero(pid, false);
  const std::string text = Output();
  EXPECT_TRUE(framed) << text;
  EXPECT_TRUE(ended) << text;
  std::string calls;
  ASSERT_TRUE(test::ReadFile(trace, calls));
  EXPECT_TRUE(Has(calls, "connect(")) << "the display at least is reached:\n" << calls;
  std::istringstream lines(calls);
  for (std::string line; std::getline(lines, line);) {
    const bool loopback = Has(line, "AF_UNIX") || Has(line, "inet_addr(\"127.") || Has(line, "\"::1\"");
    if (Has(line, "connect(")) {
      EXPECT_TRUE(loopback) << line;
    }
    EXPECT_FALSE(Has(line, "htons(53)")) << line;
    EXPECT_FALSE(Has(line, "RTM_GETADDR")) << line;
  }
}

}  // namespace
}  // namespace Velmar

// Every kind of request the program makes over HTTP (a base-map tile, the
// ships database's block list and blocks, the ship search, the version
// document and the new program, the cloud configuration, the storage list
// and downloads) goes through one client, so one table of misbehaviours is
// run over all of them: a reply that never ends (chunked), a gzip bomb, and
// one that trickles below the link's floor. Each is stopped at its kind's
// bound or pace whatever its framing, said once with the server's address
// and why, and leaves no file behind (the downloads are written beside
// their destination as they arrive, and only moved into place when whole).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "nav/ship_db_sync.h"
#include "nav/ship_search_task.h"
#include "net/cloud_config.h"
#include "net/cloud_config_task.h"
#include "net/raw_http.h"
#include "net/source_watch.h"
#include "net/storage_requests.h"
#include "net/task_manager.h"
#include "screens/info/self_update.h"
#include "screens/info/update_install.h"
#include "tests/support/log_lines.h"
#include "tests/support/misbehaving_server.h"
#include "tests/support/storage_fake_service.h"
#include "tests/support/temp_folder.h"
#include "view/web_map.h"
#include "view/web_map_task.h"

namespace Velmar {
namespace {

using http_test::MisbehavingServer;
using http_test::Misbehaviour;

constexpr const char* kSpace = "harbour-pilots";
const std::string kTrickledBody(60000, 'b');
const std::string kWithoutLength = "reply without a length";

// One kind of request: how the program makes it against a port, what its
// server is called in the log and what the request is called there, the
// longest reply it takes, its idle limit (the window its pace is judged
// over), why it refuses a reply that never ends (its bound; a reply that
// announces no length, for a kind that reads only whole replies of known
// length; a frame no file is sent in, for a download read as frames), and
// the files that must not be left behind.
struct RequestKind {
  const char* name;
  std::function<SourceWatch&()> watch;
  const char* server;
  const char* asked;
  uint64_t boundBytes;
  uint32_t idleS;
  std::string endlessRefusal;
  // Makes the request, blocking, on whatever thread calls it.
  std::function<void(uint16_t port)> run;
  // The body the server trickles (a download's is framed), and the files
  // that must not exist afterwards.
  std::string trickled = kTrickledBody;
  std::vector<std::string> leftovers = {};
};

// What the program's end of the table needs: a home for the ships
// database, a tile folder, the storage and update folders.
class ReplyBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    WebMapManager::Instance().SetTileFolder(home_.path() + "/tiles/");
    PPU::UpdateProgramFolder() = home_.path() + "/";
    http_test::WriteFile(home_.File("pelorin"), "old program");
  }
  void TearDown() override {
    WebMapManager& maps = WebMapManager::Instance();
    while (!maps.baseMaps.empty()) maps.RemoveMap(true, 0, false);
    maps.SetTileFolder("");
    SetShipsServer({});
    PPU::UpdateEndpoint() = PPU::UpdateHost{};
    PPU::UpdateProgramFolder().clear();
    SetStorageEndpoint("", kDefaultStoragePort);
  }

  std::vector<RequestKind> Kinds(const storage_test::StorageEnvironment& storage) {
    const std::string cell = storage.DataFile("C1.vec");
    std::string framed = storage_test::Frame(R"({"result":0})");
    framed += storage_test::Frame(std::string(60000, 'z'));
    return {
        {"tile", TileServerWatch, "tile server", "tile", kMaxTileBytes, 15, BodyLimitFailure(kMaxTileBytes),
         [](uint16_t port) {
           WebMapDef def;
           def.name = "bounds-" + std::to_string(port);
           def.host = "127.0.0.1";
           def.port = port;
           def.pathTemplate = "/t%z-%x-%y.png";
           ASSERT_TRUE(WebMapManager::Instance().AddMap(def, true, 1000));
           WebMapTask task(WebMapManager::Instance().FindByName(def.name), TileKey{2, 1, 1});
           task.Run();
           task.Complete();
         }},
        {"block list", ShipsServerWatch, "ships data server", "block list", kMaxBlockListBytes, 30,
         BodyLimitFailure(kMaxBlockListBytes),
         [](uint16_t port) {
           SetShipsServer({"127.0.0.1", port});
           ShipDbSync::Start();
           TaskManager& tasks = TaskManager::Instance();
           ASSERT_TRUE(http_test::WaitUntil(
               [&] {
                 tasks.Pump();
                 return !tasks.HasTask(0);
               },
               120000));
         }},
        {"block", ShipsServerWatch, "ships data server", "block", kMaxBlockReplyBytes, 30,
         BodyLimitFailure(kMaxBlockReplyBytes),
         [](uint16_t port) {
           SetShipsServer({"127.0.0.1", port});
           ShipDbSync::DownloadBlock(0, -1);
         }},
        {"ship search", ShipsServerWatch, "ships data server", "ship search", kMaxSearchReplyBytes, 30, kWithoutLength,
         [](uint16_t port) {
           SetShipsServer({"127.0.0.1", port});
           ShipSearchTask(412000001).Run();
         }},
        {"version document", PPU::UpdateServerWatch, "update server", "version document", PPU::kMaxVersionDocumentBytes,
         30, BodyLimitFailure(PPU::kMaxVersionDocumentBytes),
         [](uint16_t port) {
           PPU::UpdateEndpoint() = PPU::UpdateHost{"127.0.0.1", port, false};
           PPU::UpdateTask("1.0.0.0").Run();
         }},
        {"new program",
         PPU::UpdateDownloadWatch,
         "update download server",
         "new program",
         PPU::kMaxUpdateBytes,
         30,
         BodyLimitFailure(PPU::kMaxUpdateBytes),
         [this](uint16_t port) {
           PPU::UpdateEndpoint() = PPU::UpdateHost{"127.0.0.1", port, false};
           PPU::DownLoadTask task(R"({"host":"127.0.0.1","path":"/pelorin","sha256":"00","sig":"AA=="})", nullptr);
           task.Run();
           std::string why;
           EXPECT_FALSE(task.Install(why));
           EXPECT_EQ(http_test::ReadFile(home_.File("pelorin")), "old program");
         },
         kTrickledBody,
         {home_.File(".pelorin.new")}},
        {"configuration", CloudConfigWatch, "configuration server", "configuration document", kMaxCloudConfigBytes, 30,
         kWithoutLength,
         [](uint16_t port) {
           CloudConfig config;
           CloudConfigTask(config, "127.0.0.1", port).Run();
         }},
        {"storage list", StorageServiceWatch, "storage service", "file list", kMaxStorageListReplyBytes, 30,
         kWithoutLength,
         [](uint16_t port) {
           SetStorageEndpoint("127.0.0.1", port);
           RawHttp http(kStorageRequestTimeoutS);
           std::vector<StorageListedEntry> entries;
           EXPECT_EQ(StorageListFiles(http, kSpace, &entries, storage_test::StorageEnvironment::kDeviceId),
                     kStorageNoReply);
           EXPECT_TRUE(entries.empty());
         }},
        {"storage file",
         StorageServiceWatch,
         "storage service",
         "file download",
         kMaxStorageDownloadBytes,
         30,
         "frame of more than 16 MiB refused",
         [cell](uint16_t port) {
           SetStorageEndpoint("127.0.0.1", port);
           RawHttp http(kStorageRequestTimeoutS);
           EXPECT_EQ(StorageDownloadFile(http, kSpace, "C1.vec", 1, cell, storage_test::StorageEnvironment::kDeviceId),
                     kStorageNoReply);
         },
         framed,
         {cell, storage.DataFile(".C1.vec.part")}},
    };
  }

  testdata::TempFolder home_{"pelorin-reply-bounds"};
};

// What each misbehaviour makes a kind say: "answers wrongly" with why an
// endless reply is refused, or with the bound that stopped a gzip bomb as it
// inflated; "stalls" with the pace for a trickle.
std::string Expected(Misbehaviour how, const RequestKind& kind) {
  const std::string asked = std::string(kind.asked) + ": ";
  switch (how) {
    case Misbehaviour::kEndlessChunked: return "answers wrongly: " + asked + kind.endlessRefusal;
    case Misbehaviour::kGzipBomb: return "answers wrongly: " + asked + BodyLimitFailure(kind.boundBytes);
    default: return "stalls: " + asked + "reply slower than 1 KiB/s for " + std::to_string(kind.idleS) + " s (";
  }
}

TEST_F(ReplyBoundsTest, EveryKindOfRequestStopsAMisbehavingReplyAtItsBoundOrPace) {
  storage_test::StorageEnvironment storage(1);
  const std::vector<RequestKind> kinds = Kinds(storage);
  for (const Misbehaviour how :
       {Misbehaviour::kEndlessChunked, Misbehaviour::kGzipBomb, Misbehaviour::kTrickleAfterHeader}) {
    for (const RequestKind& kind : kinds) {
      SCOPED_TRACE(std::string(http_test::MisbehaviourName(how)) + ", " + kind.name);
      test::LogLines log;
      kind.watch().SetLogSink(log.Sink());
      MisbehavingServer server(how, kind.trickled, 5);
      const bool trickles = how == Misbehaviour::kTrickleAfterHeader;
      int64_t tookMs = 0;
      if (trickles) {
        // On the program's clock, a byte a second.
        ScopedManualClock clock;
        // Counted from the trickle's start: the seconds the clock runs while
        // a loaded machine is still connecting are not the pace's.
        int64_t trickleStartMs = -1;
        std::atomic<bool> ended{false};
        std::thread worker([&] {
          kind.run(server.port());
          ended = true;
        });
        http_test::RunClockWithTrickles(
            &server,
            [&] {
              if (trickleStartMs < 0 && !server.Trickles().empty()) trickleStartMs = GetClock().SteadyMs();
              clock.AdvanceMs(1000);
            },
            [&ended] { return ended.load(); }, 120);
        worker.join();
        ASSERT_GE(trickleStartMs, 0) << "the reply never began to trickle";
        tookMs = GetClock().SteadyMs() - trickleStartMs;
      } else {
        kind.run(server.port());
      }
      const std::string start = std::string(kind.server) + " http://127.0.0.1:" + std::to_string(server.port()) + " ";
      const std::string said = start + Expected(how, kind);
      ASSERT_EQ(log.Count(), 1u) << testing::PrintToString(log.Lines());
      const std::string line = log.Lines()[0];
      if (trickles) {
        EXPECT_TRUE(line.starts_with(said)) << line;
        EXPECT_TRUE(line.ends_with(" of " + std::to_string(kind.trickled.size()) + " bytes)")) << line;
        // The server trickles on the real clock and the loop moves the
        // program's clock a second a byte, so a client thread a loaded
        // machine starves sees a few seconds late; a second window would not
        // fit in half of one.
        EXPECT_LE(tookMs, kind.idleS * 1500) << "given up a window after the trickle began";
      } else {
        EXPECT_EQ(line, said);
        // Refused while it arrived: the server got no further than the
        // bound and the sockets' buffers.
        EXPECT_LT(server.bodyBytesSent(), kind.boundBytes + (uint64_t{32} << 20));
      }
      for (const std::string& path : kind.leftovers) EXPECT_FALSE(FileExists(path)) << path;
      kind.watch().SetLogSink(nullptr);
    }
  }
}

// A reply that brings its first 1018 bytes and falls silent: every kind
// says it stalls, with how far the reply got, in the same words, once its
// idle limit has passed since the last byte; nothing is left behind.
TEST_F(ReplyBoundsTest, EveryKindOfRequestSaysAReplyThatFellSilentStalledAndHowFarItGot) {
  storage_test::StorageEnvironment storage(1);
  for (const RequestKind& kind : Kinds(storage)) {
    SCOPED_TRACE(kind.name);
    test::LogLines log;
    kind.watch().SetLogSink(log.Sink());
    MisbehavingServer server(Misbehaviour::kPartThenSilent, kind.trickled);
    ScopedManualClock clock;
    std::atomic<bool> ended{false};
    std::thread worker([&] {
      kind.run(server.port());
      ended = true;
    });
    // The part is in before the clock moves: the silence counts from it.
    ASSERT_TRUE(http_test::WaitUntil([&] { return server.requests() == 1 || ended.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    clock.AdvanceMs(static_cast<int64_t>(kind.idleS - 1) * 1000);
    EXPECT_FALSE(http_test::WaitUntil([&] { return ended.load(); }, 100)) << "ended before its idle limit";
    http_test::RunClockWithTrickles(
        nullptr, [&clock] { clock.AdvanceMs(1000); }, [&ended] { return ended.load(); }, 60);
    worker.join();
    const std::string said = std::string(kind.server) + " http://127.0.0.1:" + std::to_string(server.port()) +
                             " stalls: " + kind.asked + ": nothing received for " + std::to_string(kind.idleS) +
                             " s (1018 of " + std::to_string(kind.trickled.size()) + " bytes)";
    EXPECT_EQ(log.Lines(), std::vector<std::string>{said});
    for (const std::string& path : kind.leftovers) EXPECT_FALSE(FileExists(path)) << path;
    kind.watch().SetLogSink(nullptr);
  }
}

}  // namespace
}  // namespace Velmar

// Tile downloads end to end: the render side drawing and asking, task workers
// fetching from loopback servers, the UI thread storing the answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "net/source_watch.h"
#include "net/task_manager.h"
#include "tests/support/http_test_peers.h"
#include "tests/support/misbehaving_server.h"
#include "tests/support/log_lines.h"
#include "tests/support/web_map_support.h"
#include "view/chart.h"
#include "view/chart_renderer.h"
#include "view/web_map.h"
#include "view/web_map_task.h"

namespace Velmar {
namespace {

using http_test::Nginx;
using http_test::ReceivedRequest;
using http_test::ScriptedServer;
using webmap_test::TileColour;
using webmap_test::TilePng;

// The 512 x 512 view of the 2 x 2 tiles around the origin at zoom 2.
void FourTiles(Chart& chart) {
  chart.ChangeView([](ChartViewParams& v) {
    v.ZoomAtCenter(4);
    v.CenterOnWorldPoint(0, 0);
  });
}

class WebMapFetchTest : public webmap_test::WebMapTest {
 protected:
  void SetUp() override {
    WebMapTest::SetUp();
    SetChartEllipsoidKindSource([] { return uint8_t(1); });
    for (Chart* c : {&chart, &other}) {
      FourTiles(*c);
      c->SetActive(true);
      c->showWebMaps.store(true);
    }
  }
  void TearDown() override {
    TaskManager::Instance().Shutdown();
    chart.SetActive(false);
    other.SetActive(false);
    WebMapTest::TearDown();
  }

  void DrawChart(WebMap& map, Chart& c, bool fetch = true) {
    ASSERT_TRUE(surface.Resize(512, 512));
    surface.canvas.BeginDraw();
    map.Draw(surface.canvas, &c, c.Snapshot(), fetch);
    surface.canvas.EndDraw();
  }

  // Pumps the task manager until no tile download is left.
  static bool Drain() {
    return http_test::WaitUntil([] {
      TaskManager::Instance().Pump();
      return !TaskManager::Instance().HasTask(kWebMapTaskKind);
    });
  }

  static size_t Lines(const std::string& log, const std::string& prefix) {
    size_t n = 0;
    size_t at = 0;
    while (at < log.size()) {
      const size_t end = log.find('\n', at);
      if (log.compare(at, prefix.size(), prefix) == 0) ++n;
      at = end == std::string::npos ? log.size() : end + 1;
    }
    return n;
  }

  std::shared_ptr<WebMap> ServedMap(const std::string& name, uint16_t port, bool tls = false) {
    WebMapDef def;
    def.name = name;
    def.host = "127.0.0.1";
    def.port = port;
    def.useTls = tls;
    def.pathTemplate = "/t%z-%x-%y.png";
    return Add(def);
  }

  void ServeTiles(const Nginx& nginx) {
    for (uint32_t x = 1; x <= 2; ++x) {
      for (uint32_t y = 1; y <= 2; ++y) {
        const auto png = TilePng(TileColour(x, y), 256, folder.File("scratch.png"));
        nginx.Serve("t2-" + std::to_string(x) + "-" + std::to_string(y) + ".png", std::string(png.begin(), png.end()));
      }
    }
  }

  Chart chart{512, 512};
  Chart other{512, 512};
  ImageCanvas surface;
};

TEST_F(WebMapFetchTest, MissingTilesAreFetchedOnceStoredAndRevalidated) {
  ScopedManualClock clock(1000000, int64_t(NowMilliseconds()));
  Nginx nginx;
  ASSERT_TRUE(nginx.ok) << nginx.ErrorLog();
  ServeTiles(nginx);
  auto map = ServedMap("served", nginx.plainPort);
  ASSERT_NE(map, nullptr);

  // Two charts want the same four tiles: one download each.
  DrawChart(*map, chart);
  DrawChart(*map, other);
  EXPECT_EQ(map->WaitingTiles(&chart).size(), 4u);
  chart.dirty.store(false);
  chart.renderer->baseComplete.store(true);
  ASSERT_TRUE(Drain());
  const std::string first = nginx.AccessLogLines(4);
  EXPECT_EQ(Lines(first, "200 \"\" \"\""), 4u) << first;
  EXPECT_TRUE(map->WaitingTiles(&chart).empty());
  EXPECT_TRUE(chart.dirty.load());  // a base map's tile asks for a full render
  EXPECT_FALSE(chart.renderer->baseComplete.load());
  TileRecord stored;
  ASSERT_TRUE(map->GetTile(TileKey{2, 1, 2}, stored));
  EXPECT_FALSE(stored.etag.empty());
  EXPECT_GT(stored.lastModified, 0);
  EXPECT_EQ(stored.expires, NowSeconds() + 300);
  const std::vector<uint8_t> image = stored.data;
  EXPECT_FALSE(image.empty());

  // Fresh tiles are drawn and not asked for.
  DrawChart(*map, chart);
  EXPECT_FALSE(TaskManager::Instance().HasTask(kWebMapTaskKind));
  EXPECT_TRUE(map->WaitingTiles(&chart).empty());

  // Expired: drawn, asked again conditionally, kept with fresh validators.
  clock.clock().SetCalendarMs(clock.clock().CalendarMs() + 400000);
  DrawChart(*map, chart);
  ASSERT_TRUE(Drain());
  const std::string second = nginx.AccessLogLines(8);
  EXPECT_EQ(Lines(second, "304 \"\""), 4u) << second;
  const std::string since = FormatTime(stored.lastModified, "%a, %d %b %Y %H:%M:%S GMT", false);
  EXPECT_NE(second.find("304 \"" + stored.etag + "\" \"" + since + "\""), std::string::npos) << second;
  TileRecord revalidated;
  ASSERT_TRUE(map->GetTile(TileKey{2, 1, 2}, revalidated));
  EXPECT_EQ(revalidated.data, image);
  EXPECT_EQ(revalidated.etag, stored.etag);
  EXPECT_EQ(revalidated.expires, NowSeconds() + 300);

  // A broken stored tile is removed and fetched again.
  TileRecord broken = revalidated;
  broken.data = {1, 2, 3};
  ASSERT_TRUE(map->PutTile(TileKey{2, 2, 2}, broken, false));
  DrawChart(*map, chart);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(Lines(nginx.AccessLogLines(9), "200 \"\" \"\""), 5u);
  ASSERT_TRUE(map->GetTile(TileKey{2, 2, 2}, stored));
  EXPECT_GT(stored.data.size(), 3u);
}

TEST_F(WebMapFetchTest, AMapOverTls) {
  const auto& certs = http_test::TestCertificates::Get();
  ASSERT_TRUE(certs.ok);
  certs.Install();
  Nginx nginx;
  ASSERT_TRUE(nginx.ok) << nginx.ErrorLog();
  ServeTiles(nginx);
  auto map = ServedMap("secure", nginx.tlsPort, true);
  ASSERT_NE(map, nullptr);
  DrawChart(*map, chart);
  ASSERT_TRUE(Drain());
  TileRecord stored;
  EXPECT_TRUE(map->GetTile(TileKey{2, 1, 1}, stored));
  EXPECT_FALSE(stored.data.empty());
}

// Answers every request with a blank tile.
void AnswerBlank(int fd, std::atomic<int>& requests) {
  ReceivedRequest request;
  while (http_test::ReadRequest(fd, request, 300)) {
    ++requests;
    const std::string reply =
        "HTTP/1.1 200 OK\r\nETag: \"none\"\r\nCache-Control: max-age=600\r\nContent-Length: 1\r\n\r\nx";
    if (!http_test::SendAll(fd, reply)) return;
  }
}

TEST_F(WebMapFetchTest, BlankTilesAndBadTemplates) {
  std::atomic<int> requests{0};
  ScriptedServer server([&](int fd, int) { AnswerBlank(fd, requests); });
  WebMapDef def;
  def.host = "127.0.0.1";
  def.port = server.port();
  def.blankEtags = {"\"none\""};

  def.name = "blank";
  def.pathTemplate = "/blank/%z/%x/%y";
  auto blank = Add(def);
  ASSERT_NE(blank, nullptr);
  DrawChart(*blank, chart);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(requests.load(), 4);
  TileRecord r;
  ASSERT_TRUE(blank->GetTile(TileKey{2, 1, 1}, r));
  EXPECT_EQ(r.etag, "\"none\"");
  EXPECT_TRUE(r.data.empty());
  DrawChart(*blank, chart);  // fresh blank tiles: not drawn, not asked
  EXPECT_FALSE(TaskManager::Instance().HasTask(kWebMapTaskKind));

  // A template that cannot be expanded is said when the map comes; its tiles
  // are never asked, and nothing comes back to ask them again.
  for (const char* bad : {"/%q/%x", "/%z/%"}) {
    def.name = std::string("bad") + bad[2];
    def.pathTemplate = bad;
    testing::internal::CaptureStderr();
    auto map = Add(def);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(map, nullptr);
    EXPECT_NE(said.find("web map " + def.name + ": path template \"" + bad + "\" has a place-holder other than"),
              std::string::npos)
        << said;
    chart.dirty.store(false);
    for (int i = 0; i < 2; ++i) {
      DrawChart(*map, chart);
      ASSERT_TRUE(Drain());
    }
    ScopedManualClock clock;
    clock.AdvanceMs(kLongestTileWaitMs);
    WebMapManager::Instance().Flush();
    EXPECT_FALSE(chart.dirty.load());
  }
  EXPECT_EQ(requests.load(), 4);
}

TEST_F(WebMapFetchTest, OfflineDownloadsWaitForTheServerAndStoredTilesStillDraw) {
  const http_test::HeldLoopbackPort offline;
  WebMapDef def;
  def.name = "offline";
  def.host = "127.0.0.1";
  def.port = offline.port();
  def.pathTemplate = "/%z/%x/%y";
  auto map = Add(def);
  Seed(*map, 2, 1, 1, 256, 1);  // one long expired tile
  DrawChart(*map, chart);
  ASSERT_TRUE(Drain());
  EXPECT_FALSE(map->TileAskable(TileKey{2, 1, 1}));
  Image& image = surface.image;
  ImageLock pixels;
  ASSERT_TRUE(pixels.Lock(&image));
  EXPECT_NE(pixels.data[size_t(128) * pixels.stride + 128 * 4 + 3], 0);  // the stale tile is drawn
}

TEST_F(WebMapFetchTest, RemovingAMapWhileItsDownloadsRunIsClean) {
  std::atomic<int> held{0};
  ScriptedServer server([&](int fd, int) {
    ++held;
    http_test::HoldUntilClosed(fd, server);
  });
  WebMapDef def;
  def.name = "held";
  def.host = "127.0.0.1";
  def.port = server.port();
  def.pathTemplate = "/%z/%x/%y";
  auto map = Add(def);
  std::weak_ptr<WebMap> watch = map;
  DrawChart(*map, chart);
  map.reset();
  ASSERT_TRUE(http_test::WaitUntil([&] { return held.load() >= 1; }));
  ASSERT_TRUE(WebMapManager::Instance().RemoveMap(true, 0, true));
  ASSERT_TRUE(Drain());
  EXPECT_TRUE(watch.expired());
}

// A tile server whose replies trickle holds no download past its pace: once
// a tile has come slower than a KiB a second for its idle limit (15 s, before
// its 20-s deadline), each is given up, said once as a stall with the
// server's address, and the tile is asked again,
// as a failed one is; once the server is well the next drawing fetches and
// stores every tile, and the log says it answers.
TEST_F(WebMapFetchTest, StalledTilesAreGivenUpAndAskedAgainOnceTheServerIsWell) {
  ScopedManualClock clock;
  const auto png = TilePng(TileColour(1, 1), 256, folder.File("scratch.png"));
  ASSERT_LT(png.size(), 1024u);
  http_test::MisbehavingServer server(http_test::Misbehaviour::kTrickleAfterHeader, std::string(png.begin(), png.end()),
                                      20);
  test::LogLines log;
  TileServerWatch().SetLogSink(log.Sink());
  auto map = ServedMap("stalling", server.port());
  ASSERT_NE(map, nullptr);
  DrawChart(*map, chart);
  ASSERT_TRUE(http_test::WaitUntil([&] { return server.requests() == 4; }));
  TaskManager& tasks = TaskManager::Instance();
  const auto ended = [&] {
    tasks.Pump();
    return !tasks.HasTask(kWebMapTaskKind);
  };
  http_test::RunClockWithTrickles(
      &server, [&clock] { clock.AdvanceMs(1000); }, ended, 60);
  ASSERT_TRUE(http_test::WaitUntil(ended)) << "a stalled tile holds its slot";
  // The server's wait is counted from the request: long over, so the next
  // flush has the chart ask again.
  chart.dirty.store(false);
  WebMapManager::Instance().Flush();
  EXPECT_TRUE(chart.dirty.load());
  EXPECT_TRUE(map->WaitingTiles(&chart).empty());
  TileRecord record;
  EXPECT_FALSE(map->GetTile(TileKey{2, 1, 1}, record));
  const std::string name = "tile server http://127.0.0.1:" + std::to_string(server.port());
  ASSERT_EQ(log.Count(), 1u) << "said once for the four";
  EXPECT_TRUE(log.Lines()[0].starts_with(name + " stalls: tile: reply slower than 1 KiB/s for 15 s ("))
      << log.Lines()[0];

  server.mode = http_test::Misbehaviour::kWell;
  DrawChart(*map, chart);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(server.wellAnswers(), 4);
  for (uint32_t x = 1; x <= 2; ++x) {
    for (uint32_t y = 1; y <= 2; ++y) EXPECT_TRUE(map->GetTile(TileKey{2, x, y}, record)) << x << "," << y;
  }
  EXPECT_EQ(log.Lines().back(), name + " answers");
  TileServerWatch().SetLogSink(nullptr);
}

// A reply held since before its server answered well again (a trickle begun
// in the server's bad moment) that is given up after that answer is old
// news: the watch says the server answers, and no stall after it, whichever
// ends first.
TEST_F(WebMapFetchTest, AReplyHeldFromBeforeTheServersReturnIsNoNewsOfIt) {
  ScopedManualClock clock;
  const auto png = TilePng(TileColour(1, 1), 256, folder.File("scratch.png"));
  http_test::MisbehavingServer server(http_test::Misbehaviour::kTrickleAfterHeader, std::string(png.begin(), png.end()),
                                      20);
  test::LogLines log;
  TileServerWatch().SetLogSink(log.Sink());
  const struct SinkReset {
    ~SinkReset() { TileServerWatch().SetLogSink(nullptr); }
  } sinkReset;
  auto map = ServedMap("returning", server.port());
  ASSERT_NE(map, nullptr);
  DrawChart(*map, chart);
  ASSERT_TRUE(http_test::WaitUntil([&] { return server.Trickles().size() == 4; }));
  clock.AdvanceMs(1000);

  // The server is back: the whole-world tile of a wider view comes at once.
  server.AnswerWell();
  other.ChangeView([](ChartViewParams& v) { v.ZoomAtCenter(0.25); });
  DrawChart(*map, other);
  TaskManager& tasks = TaskManager::Instance();
  ASSERT_TRUE(http_test::WaitUntil([&] {
    tasks.Pump();
    return server.wellAnswers() > 0 && map->WaitingTiles(&other).empty();
  }));
  const std::string name = "tile server http://127.0.0.1:" + std::to_string(server.port());
  ASSERT_EQ(log.Lines(), std::vector<std::string>{name + " answers"});

  // The four trickles are given up by their pace; asked again, their tiles come.
  const auto ended = [&] {
    tasks.Pump();
    return !tasks.HasTask(kWebMapTaskKind);
  };
  http_test::RunClockWithTrickles(
      &server, [&clock] { clock.AdvanceMs(1000); }, ended, 60);
  ASSERT_TRUE(http_test::WaitUntil(ended));
  WebMapManager::Instance().Flush();
  DrawChart(*map, chart);
  ASSERT_TRUE(Drain());
  TileRecord record;
  EXPECT_TRUE(map->GetTile(TileKey{2, 1, 1}, record));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{name + " answers"});
}

// When each tile was asked, in milliseconds of the simulated clock since the
// run began.
using AskTimes = std::map<TileKey, std::vector<int64_t>>;

// The program's part in a test of the tile server's bad moments, one
// simulated second at a time: the renderer draws the chart when it is dirty;
// the downloads under way go on until each has ended or, trickling, sent
// another byte; the engine tick pumps their completions and runs the web
// maps' flush. Nothing else draws the chart.
class TileServerRun {
 public:
  TileServerRun(std::function<void()> draw, WebMap& map, Chart& chart, http_test::MisbehavingServer& server,
                ManualClock& clock)
      : draw_(std::move(draw)), map_(map), chart_(chart), server_(server), clock_(clock), startMs_(clock.SteadyMs()) {}

  // Runs until done() holds or for seconds; false when a download never
  // settled.
  bool Seconds(
      int seconds, const std::function<bool()>& done = [] { return false; }) {
    for (int s = 0; s < seconds && !done(); ++s) {
      if (chart_.dirty.exchange(false)) {
        const std::set<TileKey> before = map_.WaitingTiles(&chart_);
        draw_();
        for (const TileKey& key : map_.WaitingTiles(&chart_)) {
          if (before.count(key) == 0) asks[key].push_back(NowMs());
        }
      }
      if (!Settle()) return false;
      clock_.AdvanceMs(1000);
      WebMapManager::Instance().Flush();
    }
    return true;
  }
  int64_t NowMs() const { return clock_.SteadyMs() - startMs_; }

  AskTimes asks;

 private:
  bool Settle() {
    const std::map<int, int> before = server_.Trickles();
    return http_test::WaitUntil(
        [&] {
          TaskManager::Instance().Pump();
          const std::map<int, int> now = server_.Trickles();
          for (const auto& [reply, bytes] : before) {
            const auto it = now.find(reply);
            if (it != now.end() && it->second <= bytes) return false;
          }
          return map_.WaitingTiles(&chart_).size() == now.size();
        },
        20000);
  }

  std::function<void()> draw_;
  WebMap& map_;
  Chart& chart_;
  http_test::MisbehavingServer& server_;
  ManualClock& clock_;
  const int64_t startMs_;
};

// One rule for every failed tile, whatever the failure: it is asked again
// only once its server's wait has passed (5 s, doubling, at most 20 s,
// counted from the failed request), the end of that wait alone has the chart
// ask again, a good answer ends the wait, and the tile watch says the
// failure once with the server's address. Each server misbehaves for 30 s,
// then answers well.
TEST_F(WebMapFetchTest, EveryFailedTileWaitsForItsServerAndComesBackSoonAfterIt) {
  using http_test::Misbehaviour;
  struct Case {
    Misbehaviour misbehaviour;
    std::string said;  // the watch's line after the server's name
    int64_t heldMs;    // how long a failing request takes on the simulated clock
  };
  // A trickle is given up in the first second past its deadline.
  const int64_t stallMs = int64_t(kTileDeadline.baseS) * 1000 + 1000;
  const Case cases[] = {
      {Misbehaviour::kRefused, " cannot be reached: ", 0},
      {Misbehaviour::kErrorStatus, " answers wrongly: tile: HTTP status 500", 0},
      {Misbehaviour::kRedirect, " answers wrongly: tile: HTTP status 302", 0},
      {Misbehaviour::kWrongPage, " answers wrongly: tile: not a tile picture (text/html, 46 bytes)", 0},
      {Misbehaviour::kGarbage, " answers wrongly: tile: ", 0},
      {Misbehaviour::kHugeAnnounced, " answers wrongly: tile: ", 0},
      {Misbehaviour::kTrickleAfterHeader, " stalls: tile: ", stallMs},
  };
  const auto png = TilePng(TileColour(1, 1), 256, folder.File("scratch.png"));
  ASSERT_LT(png.size(), 1024u);  // a trickle of it is held until the base deadline
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(http_test::MisbehaviourName(c.misbehaviour));
    ScopedManualClock clock;
    http_test::MisbehavingServer server(c.misbehaviour, std::string(png.begin(), png.end()), 20);
    test::LogLines log;
    TileServerWatch().SetLogSink(log.Sink());
    const struct SinkReset {
      ~SinkReset() { TileServerWatch().SetLogSink(nullptr); }
    } sinkReset;
    auto map = ServedMap("bad-moment-" + std::to_string(index++), server.port());
    ASSERT_NE(map, nullptr);
    TileServerRun run([&] { DrawChart(*map, chart); }, *map, chart, server, clock.clock());
    chart.dirty.store(true);

    // The bad moment: a handful of requests per tile, at growing intervals.
    ASSERT_TRUE(run.Seconds(30));
    const std::string name = "tile server http://127.0.0.1:" + std::to_string(server.port());
    ASSERT_EQ(log.Count(), 1u) << "said once for every tile and request";
    EXPECT_TRUE(log.Lines()[0].starts_with(name + c.said)) << log.Lines()[0];
    const AskTimes bad = run.asks;
    ASSERT_EQ(bad.size(), 4u);
    for (const auto& [key, times] : bad) {
      EXPECT_GE(times.size(), 2u) << "asked again";
      EXPECT_LE(times.size(), 4u);
      for (size_t i = 1; i < times.size(); ++i) {
        const int64_t wait = std::min(kFirstTileWaitMs << (i - 1), kLongestTileWaitMs);
        EXPECT_GE(times[i] - times[i - 1], wait) << "ask " << i;
        EXPECT_LE(times[i] - times[i - 1], std::max(wait, c.heldMs) + 2000) << "ask " << i;
      }
      TileRecord record;
      EXPECT_FALSE(map->GetTile(key, record)) << "nothing kept";
    }

    // The server is back: every tile within 30 s, and the watch says so.
    const int64_t backMs = run.NowMs();
    server.AnswerWell();
    const auto allStored = [&] {
      TileRecord record;
      for (const auto& [key, times] : bad) {
        if (!map->GetTile(key, record)) return false;
      }
      return true;
    };
    ASSERT_TRUE(run.Seconds(40, allStored));
    EXPECT_TRUE(allStored());
    EXPECT_LE(run.NowMs() - backMs, 30000);
    EXPECT_EQ(log.Lines().back(), name + " answers");
    // Every ask reached the server once it listened: no redirect followed.
    const std::map<std::string, int> reached = server.RequestsByPath();
    for (const auto& [key, times] : run.asks) {
      const size_t before = c.misbehaviour == Misbehaviour::kRefused ? bad.at(key).size() : 0;
      const std::string path = "/t2-" + std::to_string(key.x) + "-" + std::to_string(key.y) + ".png";
      EXPECT_EQ(reached.count(path) != 0 ? size_t(reached.at(path)) : 0u, times.size() - before) << path;
    }

    // The good answer ended the wait: expired tiles that fail now are asked
    // again after the first wait, not the longest.
    server.mode = Misbehaviour::kErrorStatus;
    clock.clock().SetCalendarMs(clock.clock().CalendarMs() + 400000);
    run.asks.clear();
    chart.dirty.store(true);
    ASSERT_TRUE(run.Seconds(12));
    for (const auto& [key, times] : run.asks) {
      ASSERT_EQ(times.size(), 2u);
      EXPECT_GE(times[1] - times[0], kFirstTileWaitMs);
      EXPECT_LE(times[1] - times[0], kFirstTileWaitMs + 2000);
    }
    EXPECT_EQ(run.asks.size(), 4u);

    TaskManager::Instance().Shutdown();
    ClearMaps();
  }
}

}  // namespace
}  // namespace Velmar

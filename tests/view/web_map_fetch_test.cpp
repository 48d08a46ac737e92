// Tile downloads end to end: the render side drawing and asking, task workers
// fetching from loopback servers, the UI thread storing the answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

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

// Answers "/blank..." with a blank tile, "/huge..." with a tile longer than
// any picture, anything else with 500.
void Answer(int fd, std::atomic<int>& requests) {
  ReceivedRequest request;
  while (http_test::ReadRequest(fd, request, 300)) {
    ++requests;
    if (request.head.find("GET /huge") == 0) {
      const size_t length = kMaxTileBytes + 1;
      http_test::SendAll(
          fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + std::string(length, 'x'));
      return;
    }
    const bool blank = request.head.find("GET /blank") == 0;
    const std::string reply = blank ? "HTTP/1.1 200 OK\r\nETag: \"none\"\r\nCache-Control: max-age=600\r\n"
                                      "Content-Length: 1\r\n\r\nx"
                                    : "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n";
    if (!http_test::SendAll(fd, reply)) return;
  }
}

TEST_F(WebMapFetchTest, BlankTilesServerErrorsAndBadTemplates) {
  std::atomic<int> requests{0};
  ScriptedServer server([&](int fd, int) { Answer(fd, requests); });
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

  def.name = "gone";
  def.pathTemplate = "/gone/%z/%x/%y";
  auto gone = Add(def);
  ASSERT_NE(gone, nullptr);
  DrawChart(*gone, chart);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(requests.load(), 8);
  EXPECT_FALSE(gone->GetTile(TileKey{2, 1, 1}, r));
  EXPECT_FALSE(WebMapManager::Instance().retryPending);

  // A tile longer than any picture is refused, nothing stored, asked again.
  def.name = "huge";
  def.pathTemplate = "/huge/%z/%x/%y";
  auto huge = Add(def);
  ASSERT_NE(huge, nullptr);
  DrawChart(*huge, chart);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(requests.load(), 12);
  EXPECT_FALSE(huge->GetTile(TileKey{2, 1, 1}, r));
  EXPECT_TRUE(WebMapManager::Instance().retryPending);
  WebMapManager::Instance().retryPending = false;

  for (const char* bad : {"/%q/%x", "/%z/%"}) {
    def.name = std::string("bad") + bad[2];
    def.pathTemplate = bad;
    auto map = Add(def);
    ASSERT_NE(map, nullptr);
    DrawChart(*map, chart);
    ASSERT_TRUE(Drain());
    EXPECT_TRUE(WebMapManager::Instance().retryPending);
    WebMapManager::Instance().retryPending = false;
  }
  EXPECT_EQ(requests.load(), 12);
}

// A server that answers 200 with what is not a picture: each tile is asked
// again at once, then after waits of 1 s, 2 s, ... instead of on every frame.
TEST_F(WebMapFetchTest, TilesThatAreNotPicturesAreAskedAgainAfterGrowingWaits) {
  ScopedManualClock clock;
  std::atomic<int> requests{0};
  ScriptedServer server([&](int fd, int) {
    ReceivedRequest request;
    while (http_test::ReadRequest(fd, request, 300)) {
      ++requests;
      if (!http_test::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\nnot a picture")) return;
    }
  });
  WebMapDef def;
  def.name = "junk";
  def.host = "127.0.0.1";
  def.port = server.port();
  def.pathTemplate = "/%z/%x/%y";
  auto map = Add(def);
  ASSERT_NE(map, nullptr);
  struct Step {
    int64_t advanceMs;
    int requestsAfter;
  };
  // Each step draws twice (the second draws the answers to the first) and
  // drains; the first step's second drawing asks again at once.
  const Step steps[] = {{0, 8}, {0, 8}, {999, 8}, {2, 12}, {0, 12}, {1500, 12}, {600, 16}, {0, 16}};
  for (const Step& step : steps) {
    clock.AdvanceMs(step.advanceMs);
    for (int i = 0; i < 2; ++i) {
      DrawChart(*map, chart);
      ASSERT_TRUE(Drain());
    }
    EXPECT_EQ(requests.load(), step.requestsAfter) << "after " << step.advanceMs << " ms";
    TileRecord r;
    DrawChart(*map, chart, false);
    EXPECT_FALSE(map->GetTile(TileKey{2, 1, 1}, r)) << "not kept";
  }
}

TEST_F(WebMapFetchTest, OfflineDownloadsMarkARetryAndStoredTilesStillDraw) {
  WebMapDef def;
  def.name = "offline";
  def.host = "127.0.0.1";
  def.port = http_test::FreeLoopbackPort();
  def.pathTemplate = "/%z/%x/%y";
  auto map = Add(def);
  Seed(*map, 2, 1, 1, 256, 1);  // one long expired tile
  DrawChart(*map, chart);
  ASSERT_TRUE(Drain());
  EXPECT_TRUE(WebMapManager::Instance().retryPending);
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

// A tile server whose replies trickle holds no download past its deadline
// (20 s here: the tile announces less than a KiB): each is given up, said
// once as a stall with the server's address, and the tile is asked again,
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
  EXPECT_TRUE(WebMapManager::Instance().retryPending);
  EXPECT_TRUE(map->WaitingTiles(&chart).empty());
  TileRecord record;
  EXPECT_FALSE(map->GetTile(TileKey{2, 1, 1}, record));
  const std::string name = "tile server http://127.0.0.1:" + std::to_string(server.port());
  ASSERT_EQ(log.Count(), 1u) << "said once for the four";
  EXPECT_TRUE(log.Lines()[0].starts_with(name + " stalls: tile: reply not complete within 20 s (")) << log.Lines()[0];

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

}  // namespace
}  // namespace Velmar

// Web maps: drawing a full-HD view from a seeded tile database, and fetching
// 1 000 tiles from nginx on loopback through the task manager beside curl on
// the same URLs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "net/task_manager.h"
#include "platform/pixel_bitmap.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/http_test_peers.h"
#include "tests/support/temp_folder.h"
#include "view/chart_renderer.h"
#include "view/web_map.h"
#include "view/web_map_task.h"

namespace {

using namespace Velmar;

// Makes a tile of one colour, for example (90, 165, 128) for shade 90. The PNG goes through the
// file at scratch, which each call overwrites, so one path can serve many tiles in turn.
std::vector<uint8_t> TilePng(uint8_t shade, const std::string& scratch) {
  Image image;
  image.Create(256, 256);
  Canvas canvas;
  canvas.BeginImage(image);
  canvas.BeginDraw();
  canvas.Clear(Color(shade, uint8_t(255 - shade), 128));
  canvas.EndDraw();
  image.bitmap->WritePng(scratch);
  std::ifstream in(scratch, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns null when the manager refuses the map. The map is found again by its name, so names must
// not repeat among the maps present.
std::shared_ptr<WebMap> AddMap(WebMapDef def) {
  if (!WebMapManager::Instance().AddMap(def, true, 0)) return nullptr;
  return WebMapManager::Instance().FindByName(def.name);
}

void RemoveMaps() {
  while (!WebMapManager::Instance().baseMaps.empty()) WebMapManager::Instance().RemoveMap(true, 0, true);
}

void BM_DrawFullHdFromSeededTiles(benchmark::State& state) {
  testdata::TempFolder folder("pelorin-webmap-bench");
  WebMapManager::Instance().SetTileFolder(folder.path() + "/");
  SetChartEllipsoidKindSource([] { return uint8_t(1); });
  WebMapDef def;
  def.name = "seeded";
  auto map = AddMap(def);
  ChartViewParams view;
  view.viewportWidth = 1920;
  view.viewportHeight = 1080;
  view.ZoomAtCenter(64);
  view.CenterOnWorldPoint(1.0e6, 4.0e6);
  // Zoom 6 at this scale (the world 32 768 pixels wide): seed every tile of
  // that level in view, columns 29 .. 37 and rows 22 .. 28.
  for (uint32_t x = 28; x <= 38; ++x) {
    // Seeds 11 columns by 9 rows, 99 tiles, before the timing starts.
    for (uint32_t y = 21; y <= 29; ++y) {
      TileRecord r;
      r.expires = int64_t(1) << 40;
      // The shade differs between neighbours and wraps at 256: column 28, row 21 gives 217, while
      // column 38, row 29 gives 295 and so 39.
      r.data = TilePng(uint8_t(x * 7 + y), folder.File("scratch.png"));
      map->PutTile(TileKey{6, x, y}, r, false);
    }
  }
  ImageCanvas surface;
  surface.Resize(1920, 1080);
  for (auto _ : state) {
    surface.canvas.BeginDraw();
    map->Draw(surface.canvas, nullptr, view, false);
    surface.canvas.EndDraw();
  }
  // Lets go of the map before the manager removes it, and both happen while the temporary folder
  // still exists. The process-wide settings are then reset for the benchmarks that follow.
  map.reset();
  RemoveMaps();
  SetChartEllipsoidKindSource(nullptr);
  WebMapManager::Instance().SetTileFolder("");
}
BENCHMARK(BM_DrawFullHdFromSeededTiles)->Unit(benchmark::kMillisecond);

constexpr uint32_t kFetches = 1000;

// Serves one PNG under 1 000 names and lists the same URLs in a curl configuration, so both fetch
// benchmarks ask for identical data.
struct TileServer {
  testdata::TempFolder folder{"pelorin-webmap-fetch"};
  http_test::Nginx nginx;
  std::string urls;
  TileServer() {
    const auto png = TilePng(90, folder.File("scratch.png"));
    for (uint32_t i = 0; i < kFetches; ++i) {
      // Must match the pathTemplate of the task manager benchmark: TileKey{10, 5, 1} asks for
      // t10-5-1.png. Zoom 10 has 1 024 columns, so 0 to 999 are all valid.
      const std::string name = "t10-" + std::to_string(i) + "-1.png";
      nginx.Serve(name, std::string(png.begin(), png.end()));
      urls +=
          "url = \"http://127.0.0.1:" + std::to_string(nginx.plainPort) + "/" + name + "\"\noutput = \"/dev/null\"\n";
    }
    http_test::WriteFile(folder.File("curl.cfg"), urls);
  }
};

// Built on the first call and shared by both fetch benchmarks, which call it ahead of their timed
// loops, so starting nginx is not measured.
TileServer& Server() {
  static TileServer server;  // stops nginx at exit
  return server;
}

void BM_FetchThousandTilesThroughTheTaskManager(benchmark::State& state) {
  TileServer& server = Server();
  if (!server.nginx.ok) {
    state.SkipWithError("nginx did not start");
    return;
  }
  testdata::TempFolder folder("pelorin-webmap-bench");
  WebMapManager::Instance().SetTileFolder(folder.path() + "/");
  int round = 0;
  for (auto _ : state) {
    WebMapDef def;
    // A new name for each round, fetch0, fetch1 and so on, keeps the rounds apart in the shared
    // tile folder. Adding and removing the map counts towards the time.
    def.name = "fetch" + std::to_string(round++);
    def.host = "127.0.0.1";
    def.port = server.nginx.plainPort;
    def.pathTemplate = "/t%z-%x-%y.png";
    auto map = AddMap(def);
    for (uint32_t i = 0; i < kFetches; ++i) {
      TaskManager::Instance().Post(std::make_unique<WebMapTask>(map, TileKey{10, i, 1}));
    }
    while (TaskManager::Instance().HasTask(kWebMapTaskKind)) TaskManager::Instance().Pump();
    // One more turn after the last task of this kind has gone, before the map is released.
    TaskManager::Instance().Pump();
    map.reset();
    RemoveMaps();
  }
  WebMapManager::Instance().SetTileFolder("");
}
// Wall time is reported because much of the work is done outside this thread, at least in nginx,
// where its CPU time would not show it.
BENCHMARK(BM_FetchThousandTilesThroughTheTaskManager)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FetchThousandTilesWithCurl(benchmark::State& state) {
  TileServer& server = Server();
  if (!server.nginx.ok) {
    state.SkipWithError("nginx did not start");
    return;
  }
  // Fetches up to 8 files at once. Each pass starts a shell and a new curl process, so their
  // start-up is part of the time.
  const std::string command =
      "curl -s --no-progress-meter -Z --parallel-max 8 -K " + server.folder.File("curl.cfg") + " > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
}
BENCHMARK(BM_FetchThousandTilesWithCurl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

#pragma once

// Web-map test helpers: tile pictures, a manager emptied around each test
// with its tile databases in a temporary folder, and a seeded tile store.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/time_util.h"
#include "net/task_manager.h"
#include "s52/canvas.h"
#include "platform/pixel_bitmap.h"
#include "s52/image.h"
#include "tests/support/temp_folder.h"
#include "view/web_map.h"

namespace Velmar::webmap_test {

// A PNG of edge x edge pixels in one colour with a darker one-pixel frame, so
// tile borders show in pictures.
inline std::vector<uint8_t> TilePng(const Color& colour, int32_t edge, const std::string& scratchPath) {
  Image image;
  image.Create(edge, edge);
  Canvas canvas;
  canvas.BeginImage(image);
  canvas.BeginDraw();
  canvas.Clear(Color(uint8_t(colour.r / 2), uint8_t(colour.g / 2), uint8_t(colour.b / 2)));
  canvas.SetFillColor(colour);
  canvas.DrawRect(RectF{2, 2, float(edge - 2), float(edge - 2)}, 0);
  canvas.EndDraw();
  image.bitmap->WritePng(scratchPath);
  std::ifstream in(scratchPath, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The colour of tile (x, y): a checkerboard of two hues that changes with x.
inline Color TileColour(uint32_t x, uint32_t y) {
  return ((x + y) % 2 == 0) ? Color(uint8_t(60 + 40 * (x % 4)), 150, 220) : Color(240, uint8_t(180 - 30 * (y % 4)), 90);
}

// Empties the manager before and after each test; tile databases go to a
// temporary folder.
class WebMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearMaps();
    WebMapManager::Instance().SetTileFolder(folder.path() + "/tiles/");
  }
  void TearDown() override {
    ClearMaps();
    TaskManager::Instance().Shutdown();
    WebMapManager::Instance().SetTileFolder("");
    SetChartEllipsoidKindSource(nullptr);
  }
  static void ClearMaps() {
    WebMapManager& m = WebMapManager::Instance();
    while (!m.baseMaps.empty()) m.RemoveMap(true, 0, false);
    while (!m.overlayMaps.empty()) m.RemoveMap(false, 0, false);
  }
  // Registers a map (no server unless host given) and returns it.
  std::shared_ptr<WebMap> Add(WebMapDef def, bool base = true) {
    if (!WebMapManager::Instance().AddMap(def, base, 1000)) return nullptr;
    return WebMapManager::Instance().FindByName(def.name);
  }
  // Stores a picture for each tile of zoom z in columns/rows [lo, hi].
  void Seed(WebMap& map, uint8_t z, uint32_t lo, uint32_t hi, int32_t edge, int64_t expires) {
    for (uint32_t x = lo; x <= hi; ++x) {
      for (uint32_t y = lo; y <= hi; ++y) {
        TileRecord r;
        r.expires = expires;
        r.etag = "\"seed\"";
        r.data = TilePng(TileColour(x, y), edge, folder.File("scratch.png"));
        ASSERT_TRUE(map.PutTile(TileKey{z, x, y}, r, false));
      }
    }
  }

  testdata::TempFolder folder{"pelorin-webmap"};
};

}  // namespace Velmar::webmap_test

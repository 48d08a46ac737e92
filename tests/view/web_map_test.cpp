/*
 * Exercises the web map layer from the bottom up: reading a tile's cache headers and its stored
 * bytes, the map projections and zoom choice, the registry of maps, the tile database, and finally
 * the drawn pixels. The map tests share one process-wide manager, reached through Instance(), and
 * get their maps from the fixture's Add, which opens a tile database for each. Tiles enter by
 * PutTile, rest in memory until a writer commits them, and come back through GetTile or Draw.
 * Several settings used here (offset exclusions, map type, palette) are global, so the tests that
 * change them also put them back.
 */
#include "view/web_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include "core/clock.h"
#include "core/fixed_buffer.h"
#include "core/rounding.h"
#include "net/cloud_config.h"
#include "s52/display_settings.h"
#include "tests/support/fail_switch_vfs.h"
#include "tests/support/image_compare.h"
#include "tests/support/web_map_support.h"
#include "view/chart.h"
#include "view/chart_registry.h"
#include "view/chart_renderer.h"
#include "view/web_map_task.h"
#include "view/web_mercator.h"

namespace Velmar {
namespace {

using webmap_test::TileColour;
using webmap_test::WebMapTest;

// This is 14 Nov 2023 22:13:20 GMT, so the Expires date of 23:13:20 used below lies exactly 3600
// seconds after it.
constexpr int64_t kNow = 1700000000;

HttpCli::HeaderMap Headers(std::initializer_list<std::pair<const char*, const char*>> list) {
  HttpCli::HeaderMap out;
  for (const auto& [name, value] : list) out.emplace(name, value);
  return out;
}

// A usable max-age wins over Expires whichever comes first, and header names match in either
// letter case. An age that cannot be read leaves Expires in charge. When neither gives a later
// time, the tile is kept for 300 seconds.
TEST(TileRecordTest, CacheRulesOfTheResponseHeaders) {
  const char* past = "Sun, 06 Nov 1994 08:49:37 GMT";
  // The clamp for ages too large to add: 9223372036854775000 is only 807 below this value, so
  // adding kNow would overflow a signed 64-bit integer.
  const int64_t max = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* what;
    HttpCli::HeaderMap headers;
    int64_t expires;
  };
  const Case cases[] = {
      {"max-age then a past Expires", Headers({{"Cache-Control", "public, max-age=3600"}, {"Expires", past}}),
       kNow + 3600},
      {"a past Expires then max-age", Headers({{"expires", past}, {"cache-control", "public, max-age=3600"}}),
       kNow + 3600},
      {"max-age=abc leaves Expires",
       Headers({{"Cache-Control", "max-age=abc"}, {"Expires", "Tue, 14 Nov 2023 23:13:20 GMT"}}), kNow + 3600},
      {"+60 counts", Headers({{"Cache-Control", "max-age=+60"}}), kNow + 60},
      {"+ alone does not", Headers({{"Cache-Control", "max-age=+"}}), kNow + 300},
      {"max-age=0", Headers({{"Cache-Control", "max-age=0"}}), kNow + 300},
      {"no cache headers", Headers({{"Content-Type", "image/png"}}), kNow + 300},
      {"30 digits saturate", Headers({{"Cache-Control", "max-age=123456789012345678901234567890"}}), max},
      {"a huge negative age", Headers({{"Cache-Control", "max-age=-99999999999999999999"}}), kNow + 300},
      {"near the top the sum saturates", Headers({{"Cache-Control", "max-age=9223372036854775000"}}), max},
  };
  for (const Case& c : cases) {
    // A new record for each case, so no header value carries over. FromResponse both returns the
    // expiry and stores it, and the two must agree.
    TileRecord r;
    EXPECT_EQ(r.FromResponse(c.headers, kNow), c.expires) << c.what;
    EXPECT_EQ(r.expires, c.expires) << c.what;
  }
  // One record takes two responses in turn. The second has no ETag and a date that cannot be read,
  // so the first tag must be cleared and lastModified must become -1; a stale tag would otherwise
  // be paired with the new tile.
  TileRecord r;
  r.FromResponse(Headers({{"ETag", "\"a1\""}, {"Last-Modified", past}}), kNow);
  EXPECT_EQ(r.etag, "\"a1\"");
  EXPECT_EQ(r.lastModified, 784111777);
  r.FromResponse(Headers({{"Last-Modified", "yesterday"}}), kNow);
  EXPECT_EQ(r.lastModified, -1);
  EXPECT_EQ(r.etag, "");
}

// The stored value is an 18-byte header followed by the tag and then the tile data. The header
// holds expires in bytes 0 to 7, lastModified in 8 to 15 and the tag length in 16 and 17, low byte
// first. Databases already on disk depend on this layout.
TEST(TileRecordTest, StoredValueLayoutAndMalformedValues) {
  TileRecord r;
  // Eight different bytes make the order visible: the lowest, 0x08, must be stored first and the
  // highest, 0x01, at index 7.
  r.expires = 0x0102030405060708;
  r.lastModified = -1;
  r.etag = "\"e\"";
  r.data = {9, 8, 7};
  const auto value = r.Encode();
  ASSERT_EQ(value->size(), 18 + 3 + 3);
  EXPECT_EQ(value->data()[0], 0x08);
  EXPECT_EQ(value->data()[7], 0x01);
  EXPECT_EQ(value->data()[8], 0xFF);
  EXPECT_EQ(value->data()[16], 3);
  EXPECT_EQ(value->data()[17], 0);
  TileRecord back;
  ASSERT_TRUE(back.Decode(value->data(), size_t(value->size())));
  EXPECT_EQ(back.expires, r.expires);
  EXPECT_EQ(back.lastModified, -1);
  EXPECT_EQ(back.etag, r.etag);
  EXPECT_EQ(back.data, r.data);

  // A bare header of zeros is the shortest valid value and decodes to an empty tag and empty data;
  // one byte less is refused.
  std::vector<uint8_t> bytes(18, 0);
  EXPECT_FALSE(back.Decode(bytes.data(), 17));
  ASSERT_TRUE(back.Decode(bytes.data(), 18));
  EXPECT_TRUE(back.etag.empty());
  EXPECT_TRUE(back.data.empty());
  bytes[16] = 1;  // an ETag byte that is not there
  EXPECT_FALSE(back.Decode(bytes.data(), 18));

  // A tag of 70000 bytes does not fit the two-byte length, whose largest value is 65535. It is
  // stored as no tag at all: a length cut to 16 bits would read back as 4464 bytes of tag and turn
  // the rest into tile data.
  TileRecord longTag;
  longTag.etag.assign(70000, 'x');
  const auto stored = longTag.Encode();
  ASSERT_TRUE(back.Decode(stored->data(), size_t(stored->size())));
  EXPECT_TRUE(back.etag.empty());
}

TEST(TileRecordTest, PathTemplatesAndSignedIntegers) {
  std::string path;
  EXPECT_TRUE(ExpandTilePath("/%z/%x/%y", TileKey{15, 27415, 13388}, path));
  EXPECT_EQ(path, "/15/27415/13388");
  // A doubled percent sign stands for one literal sign. An unknown letter, or a percent sign that
  // ends the template, makes the expansion fail.
  EXPECT_TRUE(ExpandTilePath("/t%%/%z", TileKey{3, 1, 1}, path));
  EXPECT_EQ(path, "/t%/3");
  EXPECT_FALSE(ExpandTilePath("/%q/%x", TileKey{}, path));
  EXPECT_FALSE(ExpandTilePath("/%z/%", TileKey{}, path));
  EXPECT_EQ(TileKeyText(TileKey{15, 27415, 13388}), "15/27415/13388");
  // One leading sign and leading zeros are accepted, but at least one digit is needed and nothing
  // else may stand before or after the digits.
  for (const char* yes : {"0", "+60", "-3", "007"}) EXPECT_TRUE(IsSignedInteger(yes)) << yes;
  for (const char* no : {"", "+", "-", "1a", " 1", "1.5"}) EXPECT_FALSE(IsSignedInteger(no)) << no;
}

TEST(WebMercatorTest, GcjShiftAndItsBounds) {
  // The exclusion list is global. An empty object clears it, here so the shift applies everywhere
  // in its bounds, and at the end so the rectangle below does not reach other tests.
  ParseOffsetExclusions(nlohmann::json::object());
  double lat = 0, lon = 0;
  WgsToGcj02(39.9, 116.4, lat, lon);
  EXPECT_NEAR(lat, 39.901404, 5e-7);
  EXPECT_NEAR(lon, 116.406243, 5e-7);
  // One point well to the west and three on the edges of the shifted area. They must come back
  // unchanged to the last bit, hence the exact comparison of doubles.
  for (const auto& [la, lo] : {std::pair{39.9, 72.0}, {39.9, 73.66}, {53.55, 116.4}, {3.86, 116.4}}) {
    WgsToGcj02(la, lo, lat, lon);
    EXPECT_EQ(lat, la);
    EXPECT_EQ(lon, lo);
  }
  // The rectangle is given as west, south, east, north, longitude before latitude, while
  // WgsToGcj02 takes latitude first. Its edges belong to it: latitude 39.9 is excluded and 39.95,
  // just north of it, is shifted again.
  ParseOffsetExclusions(nlohmann::json::parse(R"({"exclude": [[116.0, 39.0, 116.4, 39.9]]})"));
  WgsToGcj02(39.9, 116.4, lat, lon);  // on the rectangle's corner: excluded
  EXPECT_EQ(lon, 116.4);
  WgsToGcj02(39.95, 116.4, lat, lon);
  EXPECT_NE(lon, 116.4);
  ParseOffsetExclusions(nlohmann::json::object());
}

TEST(WebMercatorTest, ZoomLevelForTheScaleAndPixelSize) {
  EXPECT_EQ(PickWebMapZoom(1000000, 0, 21, 0.38f, 30, 0.2f), 11);
  EXPECT_EQ(PickWebMapZoom(1000000, 0, 21, 0.38f, 30, 0.05f), 10);
  // The second and third arguments are the lowest and highest zoom. A very large first argument
  // stops at 21 and a small one at 5; when the limits cross, as with 9 and 7, the highest wins.
  EXPECT_EQ(PickWebMapZoom(4007501668u, 0, 21, 0.38f, 30, 0.2f), 21);
  EXPECT_EQ(PickWebMapZoom(512, 5, 30, 0.38f, 30, 0.2f), 5);
  EXPECT_EQ(PickWebMapZoom(512, 9, 7, 0.38f, 30, 0.2f), 7);
  // The two conversions must undo each other to within a millimetre, so that a point taken to web
  // coordinates and back does not drift.
  const PointD p = WebToChartMercator(ChartToWebMercator(PointD(1.2e6, 5.3e6)));
  EXPECT_NEAR(p.x, 1.2e6, 1e-3);
  EXPECT_NEAR(p.y, 5.3e6, 1e-3);
}

TEST_F(WebMapTest, RegistrationNamesIdsAndListOrder) {
  WebMapDef a;
  // No name is set, so AddMap takes the host for it and writes it back into the caller's
  // definition. That is why the copy made next collides.
  a.host = "tiles.example";
  a.cacheLimitB = 0;
  ASSERT_TRUE(WebMapManager::Instance().AddMap(a, false, 0));
  EXPECT_EQ(a.name, "tiles.example");
  WebMapDef b = a;
  EXPECT_FALSE(WebMapManager::Instance().AddMap(b, false, 0));  // the name is taken
  b.name = "b";
  // Position 5 lies past the end of a list of one, so the map is appended. The next one is added
  // at 0 and goes to the front.
  ASSERT_TRUE(WebMapManager::Instance().AddMap(b, false, 5));
  WebMapDef c = a;
  c.name = "c";
  ASSERT_TRUE(WebMapManager::Instance().AddMap(c, false, 0));
  const auto& list = WebMapManager::Instance().overlayMaps;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->def.name, "c");
  EXPECT_EQ(list[1]->def.name, "tiles.example");
  EXPECT_EQ(list[2]->def.name, "b");
  // Ids follow the order of adding, not the place in the list: the first map added now stands at
  // index 1, and the last one added, at index 0, has the highest id.
  const int32_t first = list[1]->id;
  EXPECT_EQ(list[2]->id, first + 1);
  EXPECT_EQ(list[0]->id, first + 2);
  EXPECT_FALSE(list[0]->isBase);
  // Removal goes by list index. Two maps remain afterwards, so index 2 is out of range and must be
  // refused.
  ASSERT_TRUE(WebMapManager::Instance().RemoveMap(false, 1, false));
  EXPECT_FALSE(WebMapManager::Instance().RemoveMap(false, 2, false));
  EXPECT_EQ(WebMapManager::Instance().FindByName("tiles.example"), nullptr);
  WebMapDef again = a;
  ASSERT_TRUE(WebMapManager::Instance().AddMap(again, false, 0));
  EXPECT_EQ(WebMapManager::Instance().overlayMaps[0]->id, first + 3);  // ids are never reused
}

// The tile cache is only a cache: one that is damaged (garbage) is set aside
// for a new one, one that cannot be used (a folder, a pipe or a link that
// loops in its place) is left as it is and gives way to tiles kept for this
// run; either way the log names it and the map shows.
TEST_F(WebMapTest, ATileCacheThatCannotBeUsedIsNamedAndTheMapStillWorks) {
  // The folder is made by hand because each case has to put its obstacle at the database's path
  // before the map is added.
  const std::string tiles = folder.File("tiles");
  ASSERT_TRUE(std::filesystem::create_directory(tiles));
  const struct {
    const char* name;
    int (*make)(const std::string& path);  // 0 when made
    const char* says;
  } cases[] = {
      {"in-folder", [](const std::string& p) { return mkdir(p.c_str(), 0755); },
       "the tile cache of web map in-folder % cannot be used (Is a directory); its tiles are kept for this run only"},
      {"in-pipe", [](const std::string& p) { return mkfifo(p.c_str(), 0644); },
       "the tile cache of web map in-pipe % cannot be used (not a regular file); its tiles are kept for this run "
       "only"},
      {"in-loop", [](const std::string& p) { return symlink(p.c_str(), p.c_str()); },
       "the tile cache of web map in-loop % cannot be used (Too many levels of symbolic links); its tiles are kept "
       "for this run only"},
      {"in-garbage",
       [](const std::string& p) {
         // The stream is a temporary, destroyed at the end of this statement, so the bytes are in
         // the file before the map opens it.
         std::ofstream(p, std::ios::binary) << std::string(4096, 'g');
         return 0;
       },
       "the tile cache of web map in-garbage % was damaged (file is not a database) and was "
       "moved aside to %.damaged-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tiles + "/" + c.name + ".db";
    ASSERT_EQ(c.make(path), 0);
    struct stat before {};
    // Looks at the entry itself without following links; an ordinary stat would fail on the link
    // that points to itself.
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    const bool garbage = S_ISREG(before.st_mode);
    std::string says = c.says;
    // Fills in each percent sign, two of them in the garbage case. The path itself must hold none,
    // or the loop would not end.
    for (size_t at; (at = says.find('%')) != std::string::npos;) says.replace(at, 1, path);
    WebMapDef def;
    def.name = c.name;
    testing::internal::CaptureStderr();
    const std::shared_ptr<WebMap> map = Add(def);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(map, nullptr) << log;
    EXPECT_NE(log.find(says), std::string::npos) << log;
    TileRecord stored;
    stored.etag = "\"kept\"";
    stored.data = {1, 2, 3};
    // Whatever became of the file, the map must take a tile and give it back, be it from a new
    // database or from the tiles kept for this run.
    ASSERT_TRUE(map->PutTile(TileKey{3, 1, 2}, stored, false));
    TileRecord read;
    ASSERT_TRUE(map->GetTile(TileKey{3, 1, 2}, read));
    EXPECT_EQ(read.etag, stored.etag);
    EXPECT_EQ(read.data, stored.data);
    if (!garbage) {
      struct stat after {};
      ASSERT_EQ(lstat(path.c_str(), &after), 0);
      // The same inode number shows that the folder, pipe or link was neither replaced nor moved.
      EXPECT_EQ(after.st_ino, before.st_ino) << "left as it is";
    }
  }
}

TEST_F(WebMapTest, BaseMapFollowsTheMapTypeAndPalette) {
  struct Row {
    int32_t type;
    uint8_t palette;
    const char* name;
    uint16_t port;
  };
  // The palette picks a dimmer variant of the same map, each with its own name and port. Palette 7
  // shows that type 2 also accepts a value beyond the usual ones. Only type 1 has the GCJ shift.
  const Row rows[] = {{1, 0, "webmap2-m", 8082}, {1, 1, "webmap2-m-0.5", 9081},  {1, 2, "webmap2-m-0.3", 9082},
                      {2, 0, "webmap2-s", 8085}, {2, 1, "webmap2-s-0.75", 9085}, {2, 7, "webmap2-s-0.5", 9083}};
  for (const Row& r : rows) {
    WebMapDef def;
    ASSERT_TRUE(BaseWebMapDef(r.type, r.palette, def));
    EXPECT_EQ(def.name, r.name);
    EXPECT_EQ(def.port, r.port);
    EXPECT_EQ(def.gcjShift, r.type == 1);
    EXPECT_EQ(def.pathTemplate, "/%z/%x/%y");
    EXPECT_EQ(def.maxZoom, 21);
    EXPECT_TRUE(def.tiles512);
  }
  WebMapDef none;
  EXPECT_FALSE(BaseWebMapDef(0, 0, none));

  Chart chart(64, 64);
  chart.SetActive(true);
  SetWebMapType(0);
  SelectWebMapBase();
  EXPECT_TRUE(WebMapManager::Instance().baseMaps.empty());
  EXPECT_FALSE(chart.showWebMaps.load());

  SetWebMapType(1);
  SelectWebMapBase();
  ASSERT_EQ(WebMapManager::Instance().baseMaps.size(), 1u);
  auto street = WebMapManager::Instance().baseMaps[0];
  EXPECT_EQ(street->def.name, "webmap2-m");
  EXPECT_TRUE(chart.showWebMaps.load());
  EXPECT_EQ(GlobalDisplaySettings().hiddenCells, std::set<std::string>{"world"});
  // The key packs two numbers, the first in the upper 32 bits: 3 and 13 give 12884901901. The cast
  // must come before the shift, since a 32-bit int cannot be shifted by 32.
  const std::map<int64_t, int32_t> overrides{{(int64_t(3) << 32) | 13, -1}, {(int64_t(3) << 32) | 71, -1}};
  EXPECT_EQ(GlobalDisplaySettings().cellIndexOverrides, overrides);
  TileRecord kept;
  // A time long past. GetTile still returns such a tile below, so age alone does not hide a stored
  // tile from it.
  kept.expires = 5;
  kept.data = {1, 2, 3};
  ASSERT_TRUE(street->PutTile(TileKey{4, 3, 2}, kept, false));
  // Gives up the test's own share of the map, so that it does not keep the old map alive through
  // the reselection that follows.
  street.reset();

  SetChartPalette(1);
  ReselectWebMapBase();
  ASSERT_EQ(WebMapManager::Instance().baseMaps.size(), 1u);
  EXPECT_EQ(WebMapManager::Instance().baseMaps[0]->def.port, 9081);
  // Back at palette 0 the map has its first name again, and with it the database that holds the
  // tile stored above.
  SetChartPalette(0);
  ReselectWebMapBase();
  TileRecord back;
  ASSERT_TRUE(WebMapManager::Instance().baseMaps[0]->GetTile(TileKey{4, 3, 2}, back));  // the old database
  EXPECT_EQ(back.data, kept.data);

  // Type 0 has to undo everything the selection set: the base map, the charts' flag, the hidden
  // cell and the index overrides.
  SetWebMapType(0);
  ReselectWebMapBase();
  EXPECT_TRUE(WebMapManager::Instance().baseMaps.empty());
  EXPECT_FALSE(chart.showWebMaps.load());
  EXPECT_TRUE(GlobalDisplaySettings().hiddenCells.empty());
  EXPECT_TRUE(GlobalDisplaySettings().cellIndexOverrides.empty());
  chart.SetActive(false);
}

TileRecord TileWithTag(const std::string& etag) {
  TileRecord record;
  record.etag = etag;
  record.data = {7, 8, 9};
  return record;
}

// With the database's writes held (a disk that stalls), the tiles are taken
// into memory at once and shown from there; the flush returns at once; a
// write kept waiting is said once, and again when the disk answers; past the
// bound a tile is refused (fetched again, said once); the close writes what
// waits, so a second opening finds every tile that was taken.
TEST_F(WebMapTest, TilesAreTakenAtOnceWhileTheDiskHoldsAndWrittenAfter) {
  // Put in place before Add, so that the map's database is opened with it and its writes can be
  // held.
  testdata::FailSwitchVfs vfs;
  WebMapDef def;
  def.name = "held";
  const std::shared_ptr<WebMap> map = Add(def);
  ASSERT_NE(map, nullptr);
  // The order matters: the hold is armed, then one tile is committed, then the test waits until
  // the writer is stuck on it. That tile takes exactly one of the pending places, which the counts
  // below rely on.
  vfs.HoldNextDatabaseWrite();
  ASSERT_TRUE(map->PutTile(TileKey{3, 1, 1}, TileWithTag("a"), false));
  map->CommitTiles();
  vfs.WaitUntilHeld();  // the writer waits in its commit

  testing::internal::CaptureStderr();
  Stopwatch waited;
  // Runs on a second thread so that a call that blocks on the disk shows up as a timeout after 5
  // seconds and does not hang the test.
  std::future<size_t> taken = std::async(std::launch::async, [&map] {
    size_t count = 0;
    // Offers 257 tiles, x from 0 to 256, while the held tile occupies one of the 256 places. Tiles
    // 0 to 254 are taken, 255 in all, and the last two are refused, yet the refusal is logged
    // once.
    for (uint32_t x = 0; x < kMostPendingTiles + 1; ++x) {
      if (map->PutTile(TileKey{9, x, 2}, TileWithTag("b" + std::to_string(x)), false)) ++count;
    }
    WebMapManager::Instance().lastFlush.Restart();
    WebMapManager::Instance().Flush();
    map->CommitTiles();
    return count;
  });
  const bool atOnce = taken.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Must come before the assertion: a future from std::async waits for its thread when destroyed,
  // so leaving the test with the write still held would never end.
  if (!atOnce) vfs.Release();
  ASSERT_TRUE(atOnce) << "the owner's thread waited for the held write";
  // One tile is being written and every further one waits, up to the bound.
  EXPECT_EQ(taken.get(), kMostPendingTiles - 1);
  EXPECT_EQ(map->PendingTiles(), kMostPendingTiles);
  // Neither tile is on disk yet. The first is in the writer's hands and the other still queued,
  // and both must be readable.
  TileRecord read;
  ASSERT_TRUE(map->GetTile(TileKey{3, 1, 1}, read));
  EXPECT_EQ(read.etag, "a");
  ASSERT_TRUE(map->GetTile(TileKey{9, 7, 2}, read));
  EXPECT_EQ(read.etag, "b7");
  while (waited.ElapsedMs() < kSlowTileSaveSaidMs + 100) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Called twice on purpose: the message about the long wait must appear once. The stopwatch
  // started after the write was held, so the writer has waited at least as long as it shows.
  map->SayLongSave();
  map->SayLongSave();
  vfs.Release();
  // Polls for up to 5 seconds (500 times 10 ms) until the writer has emptied the queue.
  for (int i = 0; i < 500 && map->PendingTiles() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(map->PendingTiles(), 0u);
  EXPECT_FALSE(map->GetTile(TileKey{9, kMostPendingTiles - 1, 2}, read)) << "refused: fetched again";
  const std::string log = testing::internal::GetCapturedStderr();
  const auto count = [&log](const std::string& words) {
    size_t n = 0;
    for (size_t at = log.find(words); at != std::string::npos; at = log.find(words, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("the tile cache of web map held: 256 tiles wait for the disk; further tiles are not kept and are "
                  "fetched again later"),
            1u)
      << log;
  EXPECT_EQ(count("the tile cache of web map held: saving has waited 3 s for the disk; the 256 tiles fetched "
                  "meanwhile are kept in memory and shown, and written once the disk answers"),
            1u)
      << log;
  EXPECT_EQ(count("the tile cache of web map held: the disk answers again after "), 1u) << log;

  // A tile taken just before the close is written by it.
  ASSERT_TRUE(map->PutTile(TileKey{3, 2, 1}, TileWithTag("c"), false));
  map->CloseTiles();
  EXPECT_FALSE(map->PutTile(TileKey{3, 3, 1}, TileWithTag("d"), false)) << "closed";
  // A separate map, outside the manager, opens the same file, so what it finds can only come from
  // the disk. The keys checked are the held tile, the first and last of those taken from the loop,
  // and the one put in just before the close.
  WebMap again;
  again.def.name = "held";
  ASSERT_TRUE(again.OpenTiles(folder.path() + "/tiles/held.db"));
  for (const auto& [key, etag] : {std::pair{TileKey{3, 1, 1}, "a"},
                                  {TileKey{9, 0, 2}, "b0"},
                                  {TileKey{9, kMostPendingTiles - 2, 2}, "b254"},
                                  {TileKey{3, 2, 1}, "c"}}) {
    ASSERT_TRUE(again.GetTile(key, read)) << etag;
    EXPECT_EQ(read.etag, etag);
  }
  EXPECT_FALSE(again.GetTile(TileKey{9, kMostPendingTiles - 1, 2}, read));
}

// The end of a server's wait alone redraws the charts that show web maps,
// once; a good answer ends the wait, and the tiles that failed are asked
// again at the next flush.
TEST_F(WebMapTest, TheEndOfAServersWaitRedrawsTheChartsOnce) {
  ScopedManualClock clock;
  WebMapManager& m = WebMapManager::Instance();
  WebMapDef def;
  def.name = "flush";
  const auto map = Add(def);
  ASSERT_NE(map, nullptr);
  Chart chart(64, 64);
  chart.SetActive(true);
  chart.showWebMaps.store(true);
  chart.dirty.store(false);
  const TileKey failed{3, 1, 2};
  // The wait applies to the tile that failed, and it is measured on the manual clock, so the
  // checks one millisecond before and exactly at its end are not subject to timing.
  map->TileFailed(failed, clock.clock().SteadyMs());
  EXPECT_FALSE(map->TileAskable(failed));
  EXPECT_TRUE(map->TileAskable(TileKey{3, 2, 2}));  // tiles that did not fail are asked
  clock.AdvanceMs(kFirstTileWaitMs - 1);
  m.Flush();
  EXPECT_FALSE(chart.dirty.load());
  clock.AdvanceMs(1);
  m.Flush();
  EXPECT_TRUE(chart.dirty.load());
  EXPECT_TRUE(map->TileAskable(failed));
  // The flag is cleared so that a second redraw would show. Even after the longest wait has
  // passed, a wait that already ended must not redraw again.
  chart.dirty.store(false);
  clock.AdvanceMs(kLongestTileWaitMs);
  m.Flush();
  EXPECT_FALSE(chart.dirty.load());

  map->TileFailed(failed, clock.clock().SteadyMs());  // the second wait: twice as long
  clock.AdvanceMs(2 * kFirstTileWaitMs - 1);
  m.Flush();
  EXPECT_FALSE(chart.dirty.load());
  // A good answer for a different tile ends the wait 1 ms early. The clock does not move again, so
  // the redraw that follows comes from the answer and not from the time running out.
  map->TileAnswered(TileKey{3, 2, 2}, false);
  EXPECT_TRUE(map->TileAskable(failed));
  m.Flush();
  EXPECT_TRUE(chart.dirty.load());
  chart.SetActive(false);
}

// A 512 x 512 view centred on the equator at 4 times the whole-world scale:
// zoom 2 and a 2 x 2 block of tiles in view.
ChartViewParams FourTileView(int32_t rotationCentiDeg) {
  ChartViewParams v;
  v.ZoomAtCenter(4);
  v.CenterOnWorldPoint(0, 0);
  if (rotationCentiDeg != 0) v.SetRotation(rotationCentiDeg);
  return v;
}

// Gives each drawing test a map whose zoom 2 tiles are already stored, so that pixels can be
// checked without fetching.
class WebMapDrawTest : public WebMapTest {
 protected:
  void SetUp() override {
    WebMapTest::SetUp();
    SetChartEllipsoidKindSource([] { return uint8_t(2); });
    WebMapDef def;
    def.name = "seeded";
    map = Add(def);
    ASSERT_NE(map, nullptr);
    // Column and row indices 0 to 3 are the whole 4 by 4 grid of zoom 2. The expiry an hour ahead
    // keeps the tiles fresh during the test.
    Seed(*map, 2, 0, 3, 256, NowSeconds() + 3600);
  }

  // Clears to white first, so places no tile covers can be told from drawn ones. The result refers
  // to the fixture's own image, and the next call draws over it.
  Image& Draw(const ChartViewParams& view) {
    EXPECT_TRUE(surface.Resize(view.viewportWidth, view.viewportHeight));
    surface.canvas.BeginDraw();
    surface.canvas.Clear(Color(255, 255, 255));
    map->Draw(surface.canvas, nullptr, view, false);
    surface.canvas.EndDraw();
    return surface.image;
  }

  std::shared_ptr<WebMap> map;
  ImageCanvas surface;
};

// The bytes of a pixel lie in the order blue, green, red, alpha, so they are turned round here.
// Rows are stepped by the stride, which may exceed width times 4. The position must lie inside the
// image.
Color PixelAt(Image& image, int x, int y) {
  ImageLock lock;
  lock.Lock(&image);
  const uint8_t* p = lock.data + size_t(y) * lock.stride + size_t(x) * 4;
  return Color(p[2], p[1], p[0], p[3]);
}

TEST_F(WebMapDrawTest, SphericalChartsPutTilesOnThePyramidGrid) {
  // Zoom 2 at a world 2048 pixels wide: each 256-pixel tile covers 512 screen
  // pixels, tile (1, 1) from -256 to 256 with its frame (4 pixels) inside.
  Image& image = Draw(FourTileView(0));
  // Allows 3 steps of difference for scaling and blending, and compares red and green only.
  auto near = [](Color a, Color b) { return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3; };
  const Color inner = TileColour(1, 1);
  // Along this row tile (1, 1) has its frame from 252 to 256 and its neighbour from 256 to 260. So
  // 248 is plain colour, 254 is the half-bright frame and 264 is past the neighbour's frame.
  EXPECT_TRUE(near(PixelAt(image, 248, 128), inner));
  EXPECT_TRUE(near(PixelAt(image, 254, 128), Color(inner.r / 2, inner.g / 2, 0)));
  EXPECT_TRUE(near(PixelAt(image, 264, 128), TileColour(2, 1)));
  EXPECT_TRUE(near(PixelAt(image, 128, 264), TileColour(1, 2)));
}

TEST_F(WebMapDrawTest, APlainViewMatchesItsReference) {
  testdata::ExpectMatchesReferenceIn(Draw(FourTileView(0)), "tests/view/data", "web_map_plain");
}

TEST_F(WebMapDrawTest, ATurnedViewTurnsTheTilesAboutTheCentre) {
  // The angle is in hundredths of a degree, so this is a turn of 30 degrees.
  const ChartViewParams view = FourTileView(3000);
  Image& image = Draw(view);
  // The meridian between columns 1 and 2 lies where the view puts it: on the
  // dark tile frames.
  for (double y : {1.5e6, 2.5e6, -2.5e6}) {
    // The frames of both columns meet on this meridian and form a dark band about 8 pixels wide,
    // so rounding to a whole pixel cannot step off it.
    const PointD p = view.WorldToPixel(PointD(0, y));
    EXPECT_LT(PixelAt(image, int(std::lround(p.x)), int(std::lround(p.y))).g, 110) << y;
  }
  testdata::ExpectMatchesReferenceIn(image, "tests/view/data", "web_map_turned");
}

TEST_F(WebMapDrawTest, AViewWiderThanTheWorldDrawsItOnce) {
  ChartViewParams v;
  v.ZoomAtCenter(0.25);
  // The fixture stores only zoom 2, while this small view needs the single tile of zoom 0.
  Seed(*map, 0, 0, 0, 256, NowSeconds() + 3600);
  Image& image = Draw(v);
  // The world is 128 pixels wide at the centre; outside it stays white.
  EXPECT_EQ(PixelAt(image, 20, 256).r, 255);
  EXPECT_NE(PixelAt(image, 256, 256).r, 255);
}

TEST_F(WebMapDrawTest, ABrokenStoredTileIsRemoved) {
  TileRecord broken;
  // Still fresh, so the removal can only come from the four bytes failing to decode as an image,
  // not from age. The record replaces the seeded tile; its neighbour must survive the same
  // drawing.
  broken.expires = NowSeconds() + 3600;
  broken.data = {1, 2, 3, 4};
  ASSERT_TRUE(map->PutTile(TileKey{2, 1, 1}, broken, false));
  Draw(FourTileView(0));
  TileRecord r;
  EXPECT_FALSE(map->GetTile(TileKey{2, 1, 1}, r));
  EXPECT_TRUE(map->GetTile(TileKey{2, 2, 1}, r));
}

}  // namespace
}  // namespace Velmar

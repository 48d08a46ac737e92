// Focused ships and the typed data set (weather ports) on a hand-filled
// cloud cache.
#include "cloud/focused_ships.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cloud/typed_data_set.h"
#include "tests/cloud/data_set_fixture.h"

namespace Velmar {
namespace {

using test::DataSetFixture;
using test::Msgpack;
using Json = nlohmann::json;

// The item has no logs, so Put files it under versions {0, bodyVersion, basicVersion}. Tests move
// either version by itself to show which one a data set reacts to.
Shoal::DataAll Item(const std::string& type, const Json& body, int32_t bodyVersion = 1, int32_t basicVersion = 1) {
  Shoal::DataAll item;
  item.basic.type = type;
  item.basic.version = basicVersion;
  item.body.version = bodyVersion;
  item.body.bytes = Msgpack(body);
  return item;
}

// The ships as a vector: a braced single ship would be taken as the object.
Shoal::DataAll Group(const std::string& name, uint32_t color, const std::vector<Json>& ships, int32_t bodyVersion = 1) {
  return Item(FocusedShips::kType, {{"group", name}, {"groupcolor", color}, {"ships", Json(ships)}}, bodyVersion);
}

// The mmsi is taken as Json so that a test can pass a string where a number belongs.
Json Ship(const Json& mmsi, const std::string& name) { return {{"mmsi", mmsi}, {"namecn", name}}; }

class FocusedShipsTest : public ::testing::Test {
 protected:
  // Declared before ships_, which is built on its manager and must be destroyed first.
  DataSetFixture data_;
  FocusedShips ships_{data_.manager};
};

TEST_F(FocusedShipsTest, HigherDataIdWinsAndBadShipsAreSkipped) {
  // Ship 413000001 is also in item 10. Item 20 is put first yet its name and colour win, so the
  // data id decides and not the order of arrival. The ship with a string mmsi is dropped alone;
  // the one after it still counts.
  data_.Put(20, Group("tugs", 0xFF0000FF, {Ship(413000001, "甲"), Ship("413000002", "乙"), Ship(413000003, "丙")}));
  data_.Put(10, Group("pilots", 0x00FF00FF, {Ship(413000001, "甲一")}));
  // Without a groupcolor the whole item gives nothing, though its ship is well formed.
  data_.Put(30, Item(FocusedShips::kType, {{"group", "no colour"}, {"ships", Json::array({Ship(413000009, "x")})}}));
  data_.Put(40, Item("weatherGzPort", {{"group", "g"}, {"groupcolor", 1}, {"ships", Json::array({Ship(1, "y")})}}));
  // A body nested too deep is refused whole, even where its ships are good.
  Json deep = Json::array();
  // Wraps the empty array 100 times, giving 101 levels.
  for (int i = 0; i < 100; ++i) deep = Json::array({deep});
  data_.Put(50,
            Item(FocusedShips::kType,
                 {{"group", "deep"}, {"groupcolor", 2}, {"ships", Json::array({Ship(413000008, "z")})}, {"x", deep}}));
  ships_.Refresh(DataSetFixture::kSpace, false);
  const FocusedShipMap map = ships_.CopyShips();
  // Comparing the whole map also proves that ships 413000002, 413000008, 413000009 and 1 are
  // absent.
  EXPECT_EQ(map, (FocusedShipMap{{413000001, {413000001, 0xFF0000FF, "甲", "tugs"}},
                                 {413000003, {413000003, 0xFF0000FF, "丙", "tugs"}}}));
}

TEST_F(FocusedShipsTest, RebuildsOnlyForANewBody) {
  data_.Put(1, Group("tugs", 5, {Ship(111, "a")}));
  ships_.Refresh(DataSetFixture::kSpace, false);
  // A basic-only change: the body bytes differ but their version does not,
  // so a rebuild would show.
  Shoal::DataAll changed = Group("tugs", 5, {Ship(222, "b")});
  changed.basic.version = 2;
  data_.Put(1, changed);
  ships_.Refresh(DataSetFixture::kSpace, false);
  EXPECT_EQ(ships_.CopyShips().count(111), 1u);

  // Same ships as the change before, now at body version 2. Ship 111 must go as well, since a
  // rebuild replaces the map instead of adding to it.
  data_.Put(1, Group("tugs", 5, {Ship(222, "b")}, 2));
  ships_.Refresh(DataSetFixture::kSpace, false);
  EXPECT_EQ(ships_.CopyShips().count(222), 1u);
  EXPECT_EQ(ships_.CopyShips().count(111), 0u);
}

TEST_F(FocusedShipsTest, AnUnsyncedSpaceWaitsForItsForcedRefreshWhenLoaded) {
  TypedDataSet weather(kWeatherPortType, data_.manager);
  int changes = 0;
  weather.changed.Connect([&changes] { ++changes; });
  data_.Put(1, Group("tugs", 5, {Ship(111, "a")}));
  data_.Put(2, Item(kWeatherPortType, {{"port", "Yangshan"}}));
  // The fixture starts at state 2; this has to be lowered before the refreshes, or they would fill
  // both sets at once.
  data_.sub().subscribeState = 1;
  ships_.Refresh(DataSetFixture::kSpace, false);
  weather.Refresh(DataSetFixture::kSpace, false);
  EXPECT_TRUE(ships_.CopyShips().empty());
  EXPECT_TRUE(weather.signature().empty());

  // The state is still 1 here, so the event alone has to bring about the refresh that was held
  // back, in both sets.
  data_.SpaceLoaded();
  EXPECT_EQ(ships_.CopyShips().size(), 1u);
  // Fatal on failure, because the next line dereferences begin().
  ASSERT_EQ(weather.signature().size(), 1u);
  EXPECT_EQ(weather.signature().begin()->first, 2);
  EXPECT_EQ(changes, 1);
}

TEST_F(FocusedShipsTest, WeatherSetNotifiesOnAnyVersionChangeOnly) {
  TypedDataSet weather(kWeatherPortType, data_.manager);
  int changes = 0;
  weather.changed.Connect([&changes] { ++changes; });
  data_.Put(2, Item(kWeatherPortType, {{"port", "A"}}));
  weather.Refresh(DataSetFixture::kSpace, false);
  weather.Refresh(DataSetFixture::kSpace, false);
  EXPECT_EQ(changes, 1);
  // Only the basic version moves, from 1 to 2. The focused ships ignore such a change, but this
  // set must notify.
  data_.Put(2, Item(kWeatherPortType, {{"port", "A"}}, 1, 2));
  weather.Refresh(DataSetFixture::kSpace, false);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(weather.signature().at(2), (Shoal::DataVersions{0, 1, 2}));
}

TEST_F(FocusedShipsTest, AnEmptySpaceNameEmptiesBothSets) {
  TypedDataSet weather(kWeatherPortType, data_.manager);
  int changes = 0;
  weather.changed.Connect([&changes] { ++changes; });
  data_.Put(1, Group("tugs", 5, {Ship(111, "a")}));
  data_.Put(2, Item(kWeatherPortType, {{"port", "A"}}));
  ships_.Refresh(DataSetFixture::kSpace, false);
  weather.Refresh(DataSetFixture::kSpace, false);
  ships_.Refresh("", false);
  weather.Refresh("", false);
  weather.Refresh("", false);
  EXPECT_TRUE(ships_.CopyShips().empty());
  EXPECT_TRUE(weather.signature().empty());
  // One notice for filling and one for emptying; the second refresh with an empty name finds
  // nothing to change.
  EXPECT_EQ(changes, 2);
  // After emptying, the same items make a new map again.
  ships_.Refresh(DataSetFixture::kSpace, false);
  EXPECT_EQ(ships_.CopyShips().size(), 1u);
}

TEST_F(FocusedShipsTest, ReadersCopyTheMapWhileItIsRebuilt) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    size_t seen = 0;
    while (!stop.load()) seen += ships_.CopyShips().size();
    EXPECT_GE(seen, 0u);
  });
  for (int32_t v = 1; v <= 200; ++v) {
    // Each round has a new body version, so an unchanged version never spares the rebuild.
    data_.Put(1, Group("tugs", 5, {Ship(100 + v, "a"), Ship(1, "b")}, v));
    // Odd rounds empty the map and even ones fill it: v = 1 clears, v = 2 gives ships 102 and 1.
    ships_.Refresh(v % 2 == 0 ? DataSetFixture::kSpace : "", false);
  }
  // Must precede the join, as the reader loops until it sees the flag.
  stop = true;
  reader.join();
}

}  // namespace
}  // namespace Velmar

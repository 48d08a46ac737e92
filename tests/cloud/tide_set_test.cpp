// The tide data set on a hand-filled cloud cache, with the zone pinned to a
// rule with daylight saving and the clock set by hand.
#include "cloud/tide_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/device_id.h"
#include "core/engine_state.h"
#include "core/kv_table.h"
#include "core/time_util.h"
#include "tests/cloud/data_set_fixture.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

using test::Msgpack;
using Samples = TideSet::Samples;

// A POSIX rule, so no time zone database is needed. The sign is reversed there: CET-1 is one hour
// ahead of UTC. Summer time runs from the last Sunday of March to the last Sunday of October, so
// January starts at 23:00 UTC of the day before and July at 22:00 UTC.
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets TZ for the whole process while it lives, so it must be built before the first local time is
// worked out.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // Copied at once, because the pointer from getenv may no longer be valid after setenv.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // Makes the C library read TZ again; localtime_r, unlike mktime, need not do so by itself.
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      // An unset TZ means the system's zone and an empty one means UTC, so the two are put back
      // differently.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

int64_t LocalSeconds(int year, int month, int day, int hour = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  // Lets mktime decide whether summer time applies. With 0, midnight on 1 July would be taken as
  // standard time and come out as 01:00 local, which is no month start.
  t.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&t));
}

// A valid tide item whose first time is the start of its month. pairs is a flat list of time in
// seconds and level in turn; left empty, it still makes a body that loads. Pass a higher
// bodyVersion when the same id is stored again with other samples.
Shoal::DataAll TideItem(const std::string& station, int64_t startS,
                        const nlohmann::json& pairs = nlohmann::json::array(), int32_t bodyVersion = 1) {
  Shoal::DataAll item;
  item.basic.type = "Tide";
  item.basic.version = 1;
  item.basic.times = {startS * 1000};
  // Positions are whole millionths of a degree in text, so 31230000 is 31.23. The area tag has no
  // field of its own and must be left over in the tags of the loaded tide.
  item.basic.tags = {{"name", station}, {"lat", "31230000"}, {"lon", "121470000"}, {"datum", "CD"}, {"area", "E"}};
  item.body.version = bodyVersion;
  item.body.bytes = Msgpack(pairs);
  return item;
}

// The level the set must give between two samples, by its float steps.
float Between(int64_t ta, float la, int64_t tb, float lb, int64_t t) {
  // Rounds to float at the same points as the set, because results are compared for equality and
  // one rounding at the end could differ in the last bit. For time 3000 between 2000 (3.0) and
  // 5000 (2.0), the ratio is 1/3 and the level about 2.667.
  const float ratio = static_cast<float>(static_cast<double>(t - ta) / static_cast<double>(tb - ta));
  const float product = ratio * (lb - la);
  return product + la;
}

class TideSetTest : public ::testing::Test {
 protected:
  void At(int year, int month, int day) { clock_.clock().SetCalendarMs(LocalSeconds(year, month, day, 12) * 1000); }
  // An item of station "S" per month, id yyyymm.
  void PutMonths(const std::vector<std::pair<int, int>>& months) {
    for (const auto& [y, m] : months) data_.Put(y * 100 + m, TideItem("S", LocalSeconds(y, m, 1)));
  }

  // Members are built in this order and destroyed in reverse. The zone comes first so that it
  // covers the others, and data_ precedes set_ because the set is built on its manager and must go
  // before it.
  ScopedTimeZone zone_{kZone};
  ScopedManualClock clock_;
  test::DataSetFixture data_;
  TideSet set_{data_.manager};
  int signals_ = 0;
  // Comes last because it needs set_ already built. The callback keeps this, which holds as long
  // as set_ lives in the same fixture.
  int32_t slot_ = set_.changed.Connect([this] { ++signals_; });
};

TEST_F(TideSetTest, TakesThePreviousCurrentAndNextMonth) {
  // January and December check the turn of the year: the month before 202701 is 202612, not
  // 202700. The clock also moves backwards from row to row on one set, so months of an earlier row
  // must be dropped again.
  const struct {
    int y, m;
    int64_t prev, cur, next;
  } cases[] = {
      {2027, 1, 202612, 202701, 202702}, {2026, 12, 202611, 202612, 202701}, {2026, 7, 202606, 202607, 202608}};
  // Reaches past each tested window on both sides, so the set has to choose its three months and
  // cannot just take what is there.
  PutMonths({{2026, 5},
             {2026, 6},
             {2026, 7},
             {2026, 8},
             {2026, 9},
             {2026, 10},
             {2026, 11},
             {2026, 12},
             {2027, 1},
             {2027, 2},
             {2027, 3}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y * 100 + c.m);
    At(c.y, c.m, 15);
    set_.Refresh(test::DataSetFixture::kSpace, false);
    ASSERT_EQ(set_.stations.size(), 1u);
    const TideSet::Station& s = set_.stations.at("S");
    EXPECT_EQ(s.prev.dataId, c.prev);
    EXPECT_EQ(s.cur.dataId, c.cur);
    EXPECT_EQ(s.next.dataId, c.next);
    EXPECT_EQ(set_.records.size(), 3u);
    ASSERT_NE(s.cur.tide, nullptr);
    EXPECT_EQ(s.cur.tide->lat, 31230000);
    EXPECT_EQ(s.cur.tide->datum, "CD");
    // name, lat, lon and datum have moved into fields of their own, and the rest stays as tags.
    EXPECT_EQ(s.cur.tide->tags, (Shoal::Tags{{"area", "E"}}));
  }
}

TEST_F(TideSetTest, DropsItemsOffTheMonthStartAndStationsWithoutTheCurrentMonth) {
  At(2027, 1, 15);
  // One second late is enough to drop an item: its time must be exactly the local start of the
  // month.
  data_.Put(1, TideItem("Late", LocalSeconds(2027, 1, 1) + 1));
  data_.Put(2, TideItem("NoCurrent", LocalSeconds(2026, 12, 1)));
  // Has the months on both sides but not January, so the station goes, and its two items must
  // leave the records as well.
  data_.Put(3, TideItem("NoCurrent", LocalSeconds(2027, 2, 1)));
  data_.Put(4, TideItem("Whole", LocalSeconds(2027, 1, 1)));
  set_.Refresh(test::DataSetFixture::kSpace, true);
  ASSERT_EQ(set_.stations.size(), 1u);
  EXPECT_EQ(set_.stations.begin()->first, "Whole");
  ASSERT_EQ(set_.records.size(), 1u);
  EXPECT_EQ(set_.records.begin()->first, 4);
}

TEST_F(TideSetTest, SignalsOnlyWhenTheRecordsChange) {
  At(2027, 1, 15);
  data_.Put(7, TideItem("S", LocalSeconds(2027, 1, 1), {LocalSeconds(2027, 1, 1), 1.5}));
  set_.Refresh(test::DataSetFixture::kSpace, false);
  const auto parsed = set_.stations.at("S").cur.tide;
  set_.Refresh(test::DataSetFixture::kSpace, false);
  EXPECT_EQ(signals_, 1);
  // The same object and not merely equal samples, which shows that the second refresh kept the
  // parsed tide.
  EXPECT_EQ(set_.stations.at("S").cur.tide, parsed) << "an unchanged body is parsed once";

  // Same id with body version 2, so the set must parse again and signal once more.
  data_.Put(7, TideItem("S", LocalSeconds(2027, 1, 1), {LocalSeconds(2027, 1, 1), 2.5}, 2));
  set_.Refresh(test::DataSetFixture::kSpace, false);
  EXPECT_EQ(signals_, 2);
  EXPECT_EQ(set_.stations.at("S").cur.tide->samples.begin()->second, 2.5f);

  set_.Refresh("", false);
  // The first of these empties the set and signals; the second finds nothing to change and must
  // stay silent.
  set_.Refresh("", false);
  EXPECT_EQ(signals_, 3);
  EXPECT_TRUE(set_.stations.empty());
  EXPECT_TRUE(set_.records.empty());
}

TEST_F(TideSetTest, AnUnsyncedSpaceWaitsForItsForcedRefreshWhenLoaded) {
  At(2027, 1, 15);
  data_.Put(7, TideItem("S", LocalSeconds(2027, 1, 1)));
  // In this state the space does not count as synced, so the refresh below must neither fill the
  // set nor signal.
  data_.sub().subscribeState = 1;
  set_.Refresh(test::DataSetFixture::kSpace, false);
  EXPECT_TRUE(set_.stations.empty());
  EXPECT_EQ(signals_, 0);
  // There is no further Refresh call in this test, so the set must have kept the space and fill
  // itself on this event.
  data_.SpaceLoaded();
  EXPECT_EQ(set_.stations.size(), 1u);
  EXPECT_EQ(signals_, 1);
}

TEST_F(TideSetTest, LoadChecksTagsAndBody) {
  const int64_t start = LocalSeconds(2027, 1, 1);
  struct Case {
    const char* name;
    std::function<void(Shoal::DataAll&)> edit;
    bool ok;
  };
  const auto tag = [](const char* key, const char* value) {
    // The returned function keeps the bare pointers, which is fine for string literals since they
    // live as long as the program.
    return [key, value](Shoal::DataAll& i) { i.basic.tags[key] = value; };
  };
  const auto body = [](const nlohmann::json& j) { return [j](Shoal::DataAll& i) { i.body.bytes = Msgpack(j); }; };
  nlohmann::json deep = nlohmann::json::array();
  // json::array wraps deep in a new array at each step, whereas plain braces around a single json
  // value may copy it instead. The 200 rounds give 201 levels.
  for (int i = 0; i < 200; ++i) deep = nlohmann::json::array({deep});
  // Each edit spoils one thing in an item that otherwise loads. The limits themselves are allowed,
  // so 90000000 passes and 90000001 does not, and a number too long for an integer must be
  // refused, not wrapped. The body {{"t", 1}} turns into a JSON object, since its one element is a
  // pair that starts with text.
  const Case cases[] = {
      {"as made", [](Shoal::DataAll&) {}, true},
      {"largest latitude", tag("lat", "90000000"), true},
      {"negative latitude", tag("lat", "-1"), false},
      {"latitude above 90", tag("lat", "90000001"), false},
      {"longitude above 180", tag("lon", "180000001"), false},
      {"latitude of many digits", tag("lat", "99999999999999999999999"), false},
      {"empty longitude", tag("lon", ""), false},
      {"decimal latitude", tag("lat", "31.2"), false},
      {"no datum", [](Shoal::DataAll& i) { i.basic.tags.erase("datum"); }, false},
      {"no name", [](Shoal::DataAll& i) { i.basic.tags.erase("name"); }, false},
      {"other type", [](Shoal::DataAll& i) { i.basic.type = "tide"; }, false},
      {"no times", [](Shoal::DataAll& i) { i.basic.times.clear(); }, false},
      {"time before 1970", [](Shoal::DataAll& i) { i.basic.times = {-1000}; }, false},
      {"odd body", body({1, 2, 3}), false},
      {"text level", body({1, "2"}), false},
      {"fractional time", body({1.5, 2}), false},
      {"not an array", body({{"t", 1}}), false},
      {"deeply nested body", body(deep), false},
      {"truncated body", [](Shoal::DataAll& i) { i.body.bytes.resize(i.body.bytes.size() - 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shoal::DataAll item = TideItem("S", start, {start, 1, start + 60, 2.5});
    c.edit(item);
    Tide tide;
    EXPECT_EQ(tide.Load(item), c.ok);
    if (c.ok) {
      // Read in the local zone: this start is 23:00 UTC on 31 December 2026, so a UTC reading
      // would give 2026 and 12.
      EXPECT_EQ(tide.year, 2027);
      EXPECT_EQ(tide.month, 1);
      EXPECT_EQ(tide.samples, (Samples{{start, 1.0f}, {start + 60, 2.5f}}));
    }
  }
}

TEST_F(TideSetTest, LoadLeavesOutSamplesTimedBefore1970OrAfter9999) {
  const int64_t start = LocalSeconds(2027, 1, 1);
  const struct {
    const char* name;
    // Kept as json so that one table can hold both signed and unsigned numbers. The largest
    // unsigned one would turn into -1 if it were cast to a signed integer unchecked.
    nlohmann::json time;
    bool kept;
  } cases[] = {
      {"the smallest integer", std::numeric_limits<int64_t>::min(), false},
      {"one second before 1970", -1, false},
      {"the largest unsigned", std::numeric_limits<uint64_t>::max(), false},
      {"the largest signed", std::numeric_limits<int64_t>::max(), false},
      {"after 9999", Tide::kMaxSampleTimeS + 1, false},
      {"the end of 9999", Tide::kMaxSampleTimeS, true},
      {"1970", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The doubtful sample sits between two good ones, so the expected result shows that leaving it
    // out neither fails the load nor costs its neighbours. Both ends of the range, 0 and
    // kMaxSampleTimeS, are kept.
    Shoal::DataAll item = TideItem("S", start, {start, 1, c.time, 7, start + 60, 2.5});
    Tide tide;
    ASSERT_TRUE(tide.Load(item));
    Samples expected{{start, 1.0f}, {start + 60, 2.5f}};
    // Converted just for the kept rows, because the largest unsigned value does not fit in
    // int64_t.
    if (c.kept) expected[c.time.get<int64_t>()] = 7.0f;
    EXPECT_EQ(tide.samples, expected);
  }
}

// A restart without a connection: the space comes back from the disk cache
// and its space-loaded event fills the set at once.
TEST(TideSetDiskTest, FillsFromTheDiskCacheWhenTheSpaceIsLoaded) {
  ScopedTimeZone zone(kZone);
  // LocalSeconds depends on TZ, so the clock must come after the zone.
  ScopedManualClock clock(1000000, LocalSeconds(2027, 1, 15, 12) * 1000);
  testdata::TempFolder home("tide-set");
  ASSERT_FALSE(home.path().empty());
  SetEngineBaseFolder(home.path() + "/");
  SetEngineDeviceId("0011223344556677");
  OpenSettingsStoreAt(home.File("settings.db"));
  const std::string space = "pilots";
  {
    Shoal::ShoalManager writer;
    writer.OpenCache();
    auto sub = std::make_shared<Shoal::SubSpace>();
    const Shoal::DataAll item = TideItem("Wusong", LocalSeconds(2027, 1, 1), {LocalSeconds(2027, 1, 15), 3.25});
    writer.SaveData(5, std::make_shared<Shoal::DataAll>(item));
    // The versions are taken from the item itself, so the subscription's list agrees with the data
    // saved under the same id.
    sub->dataVersions[5] = {0, item.body.version, item.basic.version};
    writer.SaveSubscription(space, sub);
    // The writer is stopped and destroyed before the reader opens the same cache.
    writer.Stop();
  }
  {
    Shoal::ShoalManager reader;
    reader.OpenCache();
    TideSet set(reader);
    // Comes before Subscribe, so the set already knows which space to wait for when its loaded
    // event arrives.
    set.Refresh(space, false);
    reader.Subscribe(space);
    // Real time, which the manual clock does not move, so a space that fails to load ends the wait
    // after five seconds instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (set.stations.empty() && std::chrono::steady_clock::now() < deadline) {
      // The loaded space reaches the set through Tick on this thread, so waiting without it would
      // not help.
      reader.Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(set.stations.count("Wusong"), 1u);
    EXPECT_FALSE(reader.IsSpaceSynced(space));
    float level = 0;
    TideSet::Samples segment;
    // The time hits the one sample exactly, so the level is filled in although the result is
    // false. Callers must go by the result and not by the level.
    EXPECT_FALSE(TideSet::ValueAt(set.stations.at("Wusong"), LocalSeconds(2027, 1, 15), level, segment))
        << "a single sample with no next month gives no level";
    EXPECT_EQ(level, 3.25f);
    reader.Stop();
  }
  CloseSettingsStore();
  SetEngineBaseFolder("");
}

// tide_dump over a space cached in the application folder as the program leaves it:
// one line per station in name order, its months and its level at the time.
TEST(TideDumpTest, PrintsEveryStationOfTheCachedSpace) {
  const std::string tool = std::string(PELORIN_BINARY_DIR) + "/tools/tide_dump/tide_dump";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "tide_dump is not built";
  ScopedTimeZone zone(kZone);
  testdata::TempFolder home("tide-dump");
  ASSERT_FALSE(home.path().empty());
  // A copy taken before setenv changes the variable, so the old value can be put back, or the
  // variable removed if there was none.
  const std::optional<std::string> oldHome =
      std::getenv("PELORIN_HOME") ? std::optional<std::string>(std::getenv("PELORIN_HOME")) : std::nullopt;
  // The tool runs as a child process and inherits this, as it does TZ, so it reads the same folder
  // and counts months in the same zone.
  setenv("PELORIN_HOME", home.path().c_str(), 1);
  const int64_t january = LocalSeconds(2027, 1, 1), february = LocalSeconds(2027, 2, 1);
  // Halfway between the two Wusong samples at 00:00 and 12:00, so its level is 1.0 + 0.5 * 2.5 =
  // 2.25.
  const int64_t at = LocalSeconds(2027, 1, 15, 6);
  const int64_t before = LocalSeconds(2027, 1, 15), after = LocalSeconds(2027, 1, 15, 12);
  {
    ScopedManualClock clock(1000000, at * 1000);
    SetEngineBaseFolder("");
    SetEngineDeviceId(MakeDeviceId());
    ASSERT_TRUE(OpenAppSettingsStore().opened);
    Shoal::ShoalManager writer;
    writer.OpenCache();
    auto sub = std::make_shared<Shoal::SubSpace>();
    // Luchaogang has the highest id and is saved last, yet must be printed first, so the order can
    // only come from the names.
    const std::pair<int64_t, Shoal::DataAll> items[] = {
        {202701, TideItem("Wusong", january, {before, 1.0, after, 3.5})},
        {202702, TideItem("Wusong", february, {february, 2.0})},
        {302701, TideItem("Luchaogang", january, {after, 2.5})},
    };
    for (const auto& [id, item] : items) {
      writer.SaveData(id, std::make_shared<Shoal::DataAll>(item));
      sub->dataVersions[id] = {0, item.body.version, item.basic.version};
    }
    writer.SaveSubscription("pilots", sub);
    writer.Stop();
    // Both the cache and the settings store are closed before the tool opens the same folder from
    // its own process.
    CloseSettingsStore();
  }
  const std::string command = "'" + tool + "' --space pilots --at " + std::to_string(at);
  std::string out;
  // If the tool cannot be started, out stays empty and the comparison at the end fails. A result
  // of 0 from pclose means that it ended normally with exit code 0.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
  }
  if (oldHome) {
    setenv("PELORIN_HOME", oldHome->c_str(), 1);
  } else {
    unsetenv("PELORIN_HOME");
  }
  char level[32];
  // Nine significant digits are enough to give a float back exactly, so the text comparison loses
  // nothing.
  std::snprintf(level, sizeof level, "%.9g", static_cast<double>(Between(before, 1.0f, after, 3.5f, at)));
  // Luchaogang has no level because 06:00 lies before its one sample at 12:00 and there is no
  // month before to interpolate from.
  EXPECT_EQ(out,
            "{\"station\":\"Luchaogang\",\"lat\":31230000,\"lon\":121470000,\"prev\":null,\"cur\":302701,"
            "\"next\":null,\"level\":null}\n"
            "{\"station\":\"Wusong\",\"lat\":31230000,\"lon\":121470000,\"prev\":null,\"cur\":202701,"
            "\"next\":202702,\"level\":\"" +
                std::string(level) + "\"}\n");
}

TEST(TideValueTest, InterpolatesInsideAndAcrossTheMonths) {
  // The tables leave gaps, 2000 to 5000 and 8000 to 9000, which can be bridged only with a sample
  // from each side. At 8700 the ratio is 0.7, so the level is 1.25 + 0.7 * 5.75 = 5.275.
  const Samples prev{{1000, 1.0f}, {2000, 3.0f}};
  const Samples cur{{5000, 2.0f}, {6000, 4.5f}, {8000, 1.25f}};
  const Samples next{{9000, 7.0f}, {10000, 0.5f}};
  const struct {
    const char* name;
    bool withPrev, withNext;
    int64_t t;
    bool ok;
    float value;
  } cases[] = {
      {"inside the current table", true, true, 5500, true, Between(5000, 2.0f, 6000, 4.5f, 5500)},
      {"uneven step", true, true, 6333, true, Between(6000, 4.5f, 8000, 1.25f, 6333)},
      {"previous to current", true, true, 3000, true, Between(2000, 3.0f, 5000, 2.0f, 3000)},
      {"current to next", true, true, 8700, true, Between(8000, 1.25f, 9000, 7.0f, 8700)},
      {"inside the previous table", true, true, 1500, true, Between(1000, 1.0f, 2000, 3.0f, 1500)},
      {"inside the next table", true, true, 9999, true, Between(9000, 7.0f, 10000, 0.5f, 9999)},
      {"at a sample", true, true, 6000, true, 4.5f},
      {"at the last sample with a next month", true, true, 8000, true, 1.25f},
      {"at the last sample without one", true, false, 8000, false, 1.25f},
      {"before every table", true, true, 999, false, 0.0f},
      {"after every table", true, true, 10001, false, 0.0f},
      {"between months without the previous", false, true, 3000, false, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A value that no row expects, so the rows with 0.0 show that a failed call still writes its
    // output. At the last sample without a next month, it writes the sample's level and still
    // returns false.
    float value = -99;
    Samples segment;
    EXPECT_EQ(
        TideSet::ValueInTables(c.withPrev ? &prev : nullptr, &cur, c.withNext ? &next : nullptr, c.t, value, segment),
        c.ok);
    EXPECT_EQ(value, c.value);
  }
  // Tables made elsewhere may span the whole integer range.
  const Samples wide{{std::numeric_limits<int64_t>::min(), 1.0f}, {std::numeric_limits<int64_t>::max(), 3.0f}};
  float wideValue = 0;
  Samples wideSegment;
  EXPECT_TRUE(TideSet::ValueInTables(nullptr, &wide, nullptr, 0, wideValue, wideSegment));
  EXPECT_NEAR(wideValue, 2.0f, 1e-6);
  float value = 0;
  Samples segment;
  ASSERT_TRUE(TideSet::ValueInTables(&prev, &cur, &next, 3000, value, segment));
  // The segment holds the two samples that the level was taken from, here one from each month.
  EXPECT_EQ(segment, (Samples{{2000, 3.0f}, {5000, 2.0f}}));
  // The current table is required: 5500 lies between the last sample of prev and the first of
  // next, but those two are not joined across a missing month. An empty table counts the same as
  // none.
  EXPECT_FALSE(TideSet::ValueInTables(&prev, nullptr, &next, 5500, value, segment));
  const Samples empty;
  EXPECT_FALSE(TideSet::ValueInTables(&prev, &empty, &next, 5500, value, segment));
}

}  // namespace
}  // namespace Velmar

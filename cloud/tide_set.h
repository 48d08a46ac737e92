#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "cloud/cache_records.h"
#include "cloud/shoal_manager.h"
#include "net/signal.h"

namespace Velmar {

// One station-month of tide levels, parsed from one "Tide" data item of the
// cloud cache. Shared by pointer between the set's records and its stations.
struct Tide {
  static constexpr int32_t kNoPosition = std::numeric_limits<int32_t>::max();
  static constexpr int32_t kMaxLatMicroDeg = 90000000;
  // The last second of the year 9999; sample times lie in 0..this.
  static constexpr int64_t kMaxSampleTimeS = 253402300799;
  static constexpr int32_t kMaxLonMicroDeg = 180000000;

  std::string name;
  int32_t lat = kNoPosition;  // millionths of a degree
  int32_t lon = kNoPosition;  // millionths of a degree
  std::string datum;
  Shoal::Tags tags;  // the item's other tags
  int32_t year = -1;
  int32_t month = 0;                 // 1 to 12; 0 while not loaded
  std::map<int64_t, float> samples;  // seconds since 1970 -> level

  // Fills the Tide from a data item: type "Tide", a positive month start in
  // times[0] (ms), tags "name", "lat", "lon" (unsigned decimal digits, at most
  // 90 and 180 degrees) and "datum", and a body of [time, level] pairs.
  // Returns false when any of it is missing or malformed.
  bool Load(const Shoal::DataAll& item);
};

// The tide stations of the workspace's space, each with the tables of the
// previous, current and next calendar month (local time), rebuilt from the
// cloud cache by Refresh and answering levels at any time inside those
// tables. REQUIRES: UI thread for everything; nothing is locked.
class TideSet {
 public:
  struct MonthEntry {
    int64_t dataId = 0;
    int32_t bodyVersion = 0;
    std::shared_ptr<const Tide> tide;
  };
  struct Station {
    std::string name;
    MonthEntry prev;
    MonthEntry cur;
    MonthEntry next;
  };
  using Samples = std::map<int64_t, float>;

  // InterpolateTable's answers.
  static constexpr int kFound = 0;
  static constexpr int kBeforeTable = -1;
  static constexpr int kNoValue = 1;

  // The program's set on the program's cloud client, built on first use.
  static TideSet& Instance();

  // A set fed by the given manager; it refreshes itself (forced) when the
  // manager has read its space from disk. REQUIRES: the manager outlives it.
  explicit TideSet(Shoal::ShoalManager& manager);
  TideSet(const TideSet&) = delete;
  TideSet& operator=(const TideSet&) = delete;

  // Rebuilds the stations from the space's cached items of the three months
  // around now; raises `changed` when the set of records changed. Unforced,
  // a space that is not yet synchronised is left alone.
  void Refresh(const std::string& spaceName, bool force);

  // Returns whether the station has a level at timeS, with the level in value
  // and in segment the samples it lies between.
  static bool ValueAt(const Station& station, int64_t timeS, float& value, Samples& segment);
  // The same on the three tables (null counts as an empty table).
  static bool ValueInTables(const Samples* prev, const Samples* cur, const Samples* next, int64_t timeS, float& value,
                            Samples& segment);
  // Returns kFound with the interpolated level, kBeforeTable when timeS lies
  // before the table, kNoValue for an empty table or a time after its last
  // sample (at exactly the last sample, value holds its level).
  static int InterpolateTable(const Samples& samples, int64_t timeS, float& value, Samples& segment);

  const std::string& spaceName() const { return spaceName_; }

  Signal<> changed;
  std::map<int64_t, MonthEntry> records;
  std::map<std::string, Station> stations;

 private:
  // The three month starts around now (seconds, local midnight of day 1);
  // false when the clock or the calendar conversion fails.
  static bool MonthStarts(int64_t (&startsS)[3], int32_t (&yearMonth)[3][2]);
  std::shared_ptr<const Tide> ParsedTide(int64_t id, const Shoal::DataAll& item) const;
  void DropStationsWithoutCurrent(std::map<int64_t, MonthEntry>& newRecords);
  bool SameRecords(const std::map<int64_t, MonthEntry>& other) const;

  Shoal::ShoalManager& manager_;
  Shoal::ShoalObserver observer_;
  std::string spaceName_;
};

}  // namespace Velmar

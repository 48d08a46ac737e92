/*
 * Builds tide stations from cached data items and interpolates levels from their samples. A
 * refresh selects the items of the previous, current and next local month, parses those whose body
 * version is new, files each under its station's name and month slot, and drops stations that lack
 * the current month. Records and stations share the parsed tables by pointer. A level is looked up
 * in the current table first, then in the neighbour on the side where the time falls, and finally
 * across the gap between the two.
 */
#include "cloud/tide_set.h"

#include <iterator>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/msgpack_body.h"
#include "core/time_util.h"

namespace Velmar {
namespace {

constexpr const char* kTideType = "Tide";

// Slot order of the three months: previous, current, next.
enum MonthSlot : int { kPrev = 0, kCur = 1, kNext = 2, kSlotCount = 3 };

TideSet::MonthEntry& SlotOf(TideSet::Station& station, int slot) {
  if (slot == kPrev) return station.prev;
  if (slot == kCur) return station.cur;
  return station.next;
}

// The pointer is borrowed from the entry and lasts only while something still holds its tide.
const TideSet::Samples* TableOf(const TideSet::MonthEntry& entry) {
  return entry.tide ? &entry.tide->samples : nullptr;
}

// Takes a tag out of the copy; false when it is absent.
bool TakeTag(Shoal::Tags& tags, const char* key, std::string& out) {
  const auto it = tags.find(key);
  if (it == tags.end()) return false;
  out = std::move(it->second);
  tags.erase(it);
  return true;
}

// A position tag: unsigned decimal digits, at most limit. Checked digit by
// digit so a long digit string cannot overflow.
bool TakeMicroDeg(Shoal::Tags& tags, const char* key, int32_t limit, int32_t& out) {
  std::string text;
  // The tag is gone from the map even when its text is then refused. A sign is no digit, so "-5"
  // fails.
  if (!TakeTag(tags, key, text) || text.empty()) return false;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Testing after each digit keeps value at or below limit before the next multiplication. With
    // limit 90000000, "90000001" fails at its last digit.
    if (value > limit) return false;
  }
  out = static_cast<int32_t>(value);
  return true;
}

// The body: [time, level, time, level, ...].
bool ReadSamples(const std::vector<uint8_t>& body, std::map<int64_t, float>& samples) {
  nlohmann::json doc;
  // An empty array passes and gives a tide without samples; an odd count means a time without its
  // level.
  if (!ReadMsgpackBody(body, doc) || !doc.is_array() || doc.size() % 2 != 0) return false;
  for (size_t i = 0; i < doc.size(); i += 2) {
    const nlohmann::json& time = doc[i];
    const nlohmann::json& level = doc[i + 1];
    // A value of the wrong kind rejects the whole body, unlike a time out of range, which costs
    // only its own pair.
    if (!time.is_number_integer() || !level.is_number()) return false;
    // A time before 1970 or after the year 9999 is damage: that pair is
    // left out, so that no interpolation meets the ends of the integer.
    if (time.is_number_unsigned() ? time.get<uint64_t>() > uint64_t(Tide::kMaxSampleTimeS)
                                  : time.get<int64_t>() < 0 || time.get<int64_t>() > Tide::kMaxSampleTimeS) {
      continue;
    }
    // The map sorts the samples by time, and a repeated time keeps the last level given.
    samples[time.get<int64_t>()] = level.get<float>();
  }
  return true;
}

}  // namespace

bool Tide::Load(const Shoal::DataAll& item) {
  *this = Tide();
  if (item.basic.type != kTideType || item.basic.times.empty()) return false;
  const int64_t startS = item.basic.times.front() / 1000;
  if (startS <= 0 || !LocalYearMonth(startS, year, month)) return false;
  // Works on a copy because taking a tag erases it; what remains after the four named tags becomes
  // the tide's other tags.
  Shoal::Tags rest = item.basic.tags;
  if (!TakeTag(rest, "name", name)) return false;
  if (!TakeMicroDeg(rest, "lat", kMaxLatMicroDeg, lat)) return false;
  if (!TakeMicroDeg(rest, "lon", kMaxLonMicroDeg, lon)) return false;
  if (!TakeTag(rest, "datum", datum)) return false;
  tags = std::move(rest);
  return ReadSamples(item.body.bytes, samples);
}

TideSet& TideSet::Instance() {
  static TideSet set(Shoal::ShoalManager::Instance());
  return set;
}

TideSet::TideSet(Shoal::ShoalManager& manager) : manager_(manager), observer_(manager) {
  // The listener holds this, so the set must stay at one address. Forcing skips the sync check,
  // which lets data read from disk show before the space is synchronised.
  observer_.SetDataListener([this](const std::string& loaded) {
    if (loaded == spaceName_) Refresh(loaded, true);
  });
}

bool TideSet::MonthStarts(int64_t (&startsS)[3], int32_t (&yearMonth)[3][2]) {
  const int64_t now = NowSeconds();
  int32_t year = 0;
  int32_t month = 0;
  if (now <= 0 || !LocalYearMonth(now, year, month)) return false;
  // The year changes at either end: for January 2024 the previous slot is 2023/12, for December
  // 2024 the next is 2025/1.
  yearMonth[kPrev][0] = month == 1 ? year - 1 : year;
  yearMonth[kPrev][1] = month == 1 ? 12 : month - 1;
  yearMonth[kCur][0] = year;
  yearMonth[kCur][1] = month;
  yearMonth[kNext][0] = month == 12 ? year + 1 : year;
  yearMonth[kNext][1] = month == 12 ? 1 : month + 1;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    startsS[slot] = LocalMonthStart(yearMonth[slot][0], yearMonth[slot][1]);
  }
  return true;
}

std::shared_ptr<const Tide> TideSet::ParsedTide(int64_t id, const Shoal::DataAll& item) const {
  const auto known = records.find(id);
  // An unchanged body version returns the tide parsed earlier, so a refresh decodes only new or
  // changed bodies.
  if (known != records.end() && known->second.bodyVersion == item.body.version) return known->second.tide;
  auto tide = std::make_shared<Tide>();
  if (!tide->Load(item)) return nullptr;
  return tide;
}

void TideSet::Refresh(const std::string& spaceName, bool force) {
  // Stored before the early return, so that a later disk load of this space is recognised by the
  // listener.
  spaceName_ = spaceName;
  if (!force && !spaceName.empty() && !manager_.IsSpaceSynced(spaceName)) return;
  // Stations are rebuilt even if the records turn out equal and changed stays silent, so
  // references into the map do not survive a refresh.
  stations.clear();
  int64_t startsS[kSlotCount] = {};
  int32_t yearMonth[kSlotCount][2] = {};
  if (spaceName.empty() || !MonthStarts(startsS, yearMonth)) {
    if (!records.empty()) {
      records.clear();
      changed.Emit();
    }
    return;
  }
  std::map<int64_t, std::shared_ptr<Shoal::DataAll>> items;
  manager_.QueryData(spaceName, items, [&startsS](const std::shared_ptr<Shoal::DataAll>& item) {
    if (item == nullptr || item->basic.times.empty() || item->basic.type != kTideType) return false;
    const int64_t startS = item->basic.times.front() / 1000;
    // The item's start must equal a local month start to the second; any other start is ignored.
    return startS == startsS[kPrev] || startS == startsS[kCur] || startS == startsS[kNext];
  });
  // Built beside records, since ParsedTide still searches the old ones and SameRecords compares
  // the two.
  std::map<int64_t, MonthEntry> newRecords;
  for (const auto& [id, item] : items) {
    std::shared_ptr<const Tide> tide = ParsedTide(id, *item);
    if (tide == nullptr || tide->name.empty()) continue;
    for (int slot = 0; slot < kSlotCount; ++slot) {
      if (tide->year != yearMonth[slot][0] || tide->month != yearMonth[slot][1]) continue;
      const MonthEntry entry{id, item->body.version, tide};
      newRecords[id] = entry;
      Station& station = stations[tide->name];
      station.name = tide->name;
      // Items come in ascending id, so if two share a station and month, the higher id takes the
      // slot.
      SlotOf(station, slot) = entry;
      break;
    }
  }
  // Must precede the comparison, or records of dropped stations would count as a change.
  DropStationsWithoutCurrent(newRecords);
  if (SameRecords(newRecords)) return;
  records = std::move(newRecords);
  changed.Emit();
}

void TideSet::DropStationsWithoutCurrent(std::map<int64_t, MonthEntry>& newRecords) {
  for (auto it = stations.begin(); it != stations.end();) {
    if (it->second.cur.tide != nullptr) {
      ++it;
      continue;
    }
    // The neighbours' records go too: without a current table ValueInTables cannot answer for the
    // station.
    if (it->second.prev.tide != nullptr) newRecords.erase(it->second.prev.dataId);
    if (it->second.next.tide != nullptr) newRecords.erase(it->second.next.dataId);
    it = stations.erase(it);
  }
}

bool TideSet::SameRecords(const std::map<int64_t, MonthEntry>& other) const {
  // Equal sizes let the loop step both maps together without running past the end of records.
  if (other.size() != records.size()) return false;
  auto a = records.begin();
  for (auto b = other.begin(); b != other.end(); ++a, ++b) {
    if (a->first != b->first || a->second.bodyVersion != b->second.bodyVersion) return false;
  }
  return true;
}

int TideSet::InterpolateTable(const Samples& samples, int64_t timeS, float& value, Samples& segment) {
  value = 0;
  segment.clear();
  const auto at = samples.lower_bound(timeS);
  if (at == samples.end()) return kNoValue;
  if (at->first == timeS) {
    value = at->second;
    const auto following = std::next(at);
    // The last sample has no successor to form a segment, so the caller goes on to the next month
    // with this time.
    if (following == samples.end()) return kNoValue;
    segment.insert(*at);
    segment.insert(*following);
    return kFound;
  }
  if (at == samples.begin()) return kBeforeTable;
  const auto before = std::prev(at);
  // In doubles: tables built elsewhere may hold any times.
  const float ratio = static_cast<float>((static_cast<double>(timeS) - static_cast<double>(before->first)) /
                                         (static_cast<double>(at->first) - static_cast<double>(before->first)));
  // With samples 0 -> 1.0 and 3600 -> 2.0, time 900 gives ratio 0.25 and level 1.25.
  value = ratio * (at->second - before->second) + before->second;
  segment.insert(*before);
  segment.insert(*at);
  return kFound;
}

bool TideSet::ValueInTables(const Samples* prev, const Samples* cur, const Samples* next, int64_t timeS, float& value,
                            Samples& segment) {
  value = 0;
  if (cur == nullptr || cur->empty()) return false;
  const int r = InterpolateTable(*cur, timeS, value, segment);
  if (r == kFound) return true;
  if (r == kBeforeTable) {
    if (prev == nullptr || prev->empty()) return false;
    const int inPrev = InterpolateTable(*prev, timeS, value, segment);
    // kNoValue here means the time is at or after the previous table's last sample yet before the
    // current table's first, so it lies in the gap.
    if (inPrev != kNoValue) return inPrev == kFound;
    const Samples bridge{*prev->rbegin(), *cur->begin()};
    return InterpolateTable(bridge, timeS, value, segment) == kFound;
  }
  if (next == nullptr || next->empty()) return false;
  const int inNext = InterpolateTable(*next, timeS, value, segment);
  if (inNext != kBeforeTable) return inNext == kFound;
  // If the current table ends with 7200 -> 3.0 and the next begins with 10800 -> 1.0, time 9000
  // lies halfway across this two-sample table and gets 2.0.
  const Samples bridge{*cur->rbegin(), *next->begin()};
  return InterpolateTable(bridge, timeS, value, segment) == kFound;
}

bool TideSet::ValueAt(const Station& station, int64_t timeS, float& value, Samples& segment) {
  return ValueInTables(TableOf(station.prev), TableOf(station.cur), TableOf(station.next), timeS, value, segment);
}

}  // namespace Velmar

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace Velmar {

// One ship the user looked up.
struct SearchEntry {
  int32_t mmsi = 0;
  std::string name;  // UTF-8
  bool operator==(const SearchEntry&) const = default;
};

// The ship-search history: newest first, at most kMaxEntries, one entry per
// ship. Kept in the settings record and stored as JSON under "SearchHistory".
// REQUIRES: UI thread.
class SearchHistory {
 public:
  static constexpr size_t kMaxEntries = 20;
  static constexpr int32_t kNoMmsi = 0x7FFFFFFF;

  // Puts the entry at the front, dropping an equal entry and, at the limit,
  // the oldest. Returns false (nothing changed) for the missing MMSI marker or
  // an empty name.
  bool Add(const SearchEntry& entry);
  // Returns the list as a compact JSON array of {"mmsi","name"} objects.
  std::string ToJson() const;
  // Empties the list and fills it from a JSON array in the array's order (its
  // first kMaxEntries ships); elements without an unsigned "mmsi" and a text
  // "name" are skipped. Returns false, the list empty, for text that is not a
  // JSON array.
  bool FromJson(std::string_view text);

  const std::deque<SearchEntry>& entries() const { return entries_; }
  void Clear() { entries_.clear(); }

 private:
  std::deque<SearchEntry> entries_;
};

// The shell's operations on the settings record's history.
bool AddSearchHistory(const SearchEntry& entry);
std::string SearchHistoryToJson();

}  // namespace Velmar

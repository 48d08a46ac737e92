/*
 * Keeps the looked-up ships in a deque, newest at the front, and converts it to and from JSON;
 * loading goes through Add, so its checks and limit apply there too.
 */
#include "app/search_history.h"

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "app/app_settings.h"

namespace Velmar {

bool SearchHistory::Add(const SearchEntry& entry) {
  if (entry.mmsi == kNoMmsi || entry.name.empty()) return false;
  // Equality covers both MMSI and name.
  const auto same = std::find(entries_.begin(), entries_.end(), entry);
  if (same != entries_.end()) entries_.erase(same);
  // Checked after the erase: re-adding one of 20 entries leaves 19, so none is lost.
  if (entries_.size() >= kMaxEntries) entries_.pop_back();
  entries_.push_front(entry);
  return true;
}

std::string SearchHistory::ToJson() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SearchEntry& e : entries_) {
    list.push_back({{"mmsi", static_cast<uint32_t>(e.mmsi)}, {"name", e.name}});
  }
  // Invalid UTF-8 in a name is replaced; the default handler would throw.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool SearchHistory::FromJson(std::string_view text) {
  entries_.clear();
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return false;
  // Add puts each entry in front, so reading backwards restores the array's order.
  for (auto it = value.rbegin(); it != value.rend(); ++it) {
    if (!it->is_object()) continue;
    const auto mmsi = it->find("mmsi");
    const auto name = it->find("name");
    if (mmsi == it->end() || !mmsi->is_number_unsigned() || name == it->end() || !name->is_string()) continue;
    Add({static_cast<int32_t>(mmsi->get<uint64_t>()), name->get<std::string>()});
  }
  return true;
}

bool AddSearchHistory(const SearchEntry& entry) { return AppSettings::Instance().searchHistory.Add(entry); }

std::string SearchHistoryToJson() { return AppSettings::Instance().searchHistory.ToJson(); }

}  // namespace Velmar

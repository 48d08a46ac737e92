#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/list.h"

namespace UI {

class SearchList;

// One ship of the search list: its MMSI and UTF-8 name.
struct SearchItem {
  int32_t mmsi = 0;
  std::string name;
  bool operator==(const SearchItem&) const = default;
};

// Reads "MMSI;name" result lines: each line split at ';', the pieces trimmed
// of blanks, tabs and line ends and empty pieces dropped; a line of exactly
// two pieces whose first is a decimal number within 32 bits gives an item,
// any other line is dropped.
std::vector<SearchItem> ParseSearchResults(const std::vector<std::string>& lines);

// The rows of the ship search list: the search history (grey names, then the
// row "清空历史搜索") or the matches of the query (white names). The row packs
// and the footer belong to the model. UI thread only.
class SearchModel : public Velmar::uiListModel {
 public:
  explicit SearchModel(SearchList* owner) : list(owner) {}
  ~SearchModel() override;

  // No row without items; in history mode the footer row follows them.
  uint32_t Count() override;
  Velmar::uiPack* ItemPack(uint32_t index) override;
  void Recycle(uint32_t index, Velmar::uiPack* pack) override;
  // Every row is 8 units high.
  void ItemSize(uint32_t index, float* width, float* height) override;

  // The result lines of a search (ParseSearchResults); leaves history mode.
  void SetResults(const std::vector<std::string>& lines);
  // History mode with these ships.
  void SetHistory(std::vector<SearchItem> history);

  SearchList* list;  // not owned
  bool historyMode = false;
  std::vector<SearchItem> items;
  std::vector<Velmar::uiPack*> spareItems;  // owned
  Velmar::uiPack* footer = nullptr;         // owned, made on first use
  std::function<void()> onClearHistory;
  std::function<void(const SearchItem&)> onItemClick;

  static constexpr float kRowUnits = 8;

 private:
  Velmar::uiPack* Footer();
};

// The scrolling list under the search field. Owns its model. Its tick merges
// the online search results in as soon as they change, unless the last query
// was empty (the history stays). UI thread only.
class SearchList : public Velmar::uiList {
 public:
  static constexpr uint32_t kId = 124;

  SearchList();
  ~SearchList() override;

  SearchModel* searchModel = nullptr;  // owned

  static void PaintEmpty(Velmar::uiView* view, Velmar::Canvas* canvas);
  // Takes the results-changed flag and reloads with the merged results.
  void MergeOnlineResults();
};

}  // namespace UI

/*
 * Turns "MMSI;name" lines into list rows and paints them, showing either the matches of a search
 * or the search history. SearchList owns a SearchModel, which answers the list's requests for row
 * count, height and packs. Packs circulate: ItemPack lends one, Recycle takes it back for a later
 * row, and the footer pack is kept apart and reused. The list's tick polls a mutex-guarded flag
 * and, when online results have changed, replaces the items and reloads.
 */
#include "screens/info/search_list.h"

#include <charconv>
#include <cstdint>
#include <utility>

#include "core/text_util.h"
#include "nav/nav_queries.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/pack.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;
using Velmar::uiView;

constexpr uint32_t kRowFill = 0xe83b494b;
constexpr uint32_t kRowHotFill = 0xe89a860f;
constexpr uint32_t kHistoryText = 0xffa0a0a0;
constexpr uint32_t kResultText = 0xffffffff;
constexpr uint32_t kFooterText = 0xff0a32ff;
constexpr uint32_t kEmptyText = 0xffc8c8c8;
constexpr uint32_t kBarWord = 0x80a0a0a0;
constexpr float kTextIndentUnits = 1.5f;
constexpr float kEmptyFontUnits = 3.8f;
constexpr std::u16string_view kFooterLabel = u"清空历史搜索";
constexpr std::u16string_view kEmptyLabel = u"还没有船呢";

std::string Trimmed(std::string piece) {
  Velmar::TrimLeft(piece, " \t\r\n");
  Velmar::TrimRight(piece, " \t\r\n");
  return piece;
}

// A decimal MMSI within 32 bits, the whole text.
bool ReadMmsi(const std::string& text, int32_t& out) {
  // Parsing as unsigned refuses a leading minus sign, and a number above 4294967295 comes back as
  // an error.
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first non-digit, so "123a" parses as 123; comparing ptr with the end
  // is what refuses it.
  if (ec != std::errc() || ptr != end) return false;
  out = static_cast<int32_t>(value);
  return true;
}

// Hover or press on the row's view.
bool Hot(const uiView* v) {
  const Velmar::uiRoot* r = v->root();
  return r && r->target == v && (r->targetState == 1 || r->targetState == 2);
}

void PaintRow(const uiView* v, Canvas* c, std::u16string_view text, uint32_t textWord) {
  const RectF& f = v->frame;
  // The font size comes from the height, so an empty or inverted frame is left unpainted.
  if (f.right - f.left <= 0 || f.bottom - f.top <= 0) return;
  c->SetFillColor(ColorFromWord(Hot(v) ? kRowHotFill : kRowFill));
  c->DrawRect(f, 0);
  c->SetFont(u"Consolas", (f.bottom - f.top) / 2, false, false);
  c->SetTextColor(ColorFromWord(textWord));
  // Units divided by the root scale give frame coordinates: at scale 0.2 the indent of 1.5 units
  // is 7.5.
  const RectF band{f.left + kTextIndentUnits / v->RootScale(), f.top, f.right, f.bottom};
  Velmar::DrawAlignedText(c, text, band, 0, 2, false);
}

Velmar::uiPack* NewRowPack() {
  auto* pack = new Velmar::uiPack();
  pack->rootGroup().OnDoubleClick = &Velmar::NoOperation<float, float>;
  return pack;
}

}  // namespace

std::vector<SearchItem> ParseSearchResults(const std::vector<std::string>& lines) {
  std::vector<SearchItem> out;
  for (const std::string& line : lines) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // The <= lets the last piece through and ends the loop on an empty one. "123;ABC" has size 7:
    // pieces start at 0 and 4, then start becomes 8 and the loop stops. For "123;" start reaches
    // 4, where substr still gives a valid empty string.
    while (start <= line.size()) {
      size_t end = line.find(';', start);
      if (end == std::string::npos) end = line.size();
      std::string piece = Trimmed(line.substr(start, end - start));
      if (!piece.empty()) pieces.push_back(std::move(piece));
      start = end + 1;
    }
    SearchItem item;
    // Empty pieces are already gone, so ";123;;ABC;" still counts as two, while "123;A;B" has
    // three and is dropped: a name cannot contain ';'.
    if (pieces.size() != 2 || !ReadMmsi(pieces[0], item.mmsi)) continue;
    item.name = std::move(pieces[1]);
    out.push_back(std::move(item));
  }
  return out;
}

SearchModel::~SearchModel() {
  // Frees only the packs that have come back. Packs still lent to the list must be recycled first,
  // which ~SearchList does through ClearItems.
  for (Velmar::uiPack* p : spareItems) delete p;
  delete footer;
}

uint32_t SearchModel::Count() {
  if (items.empty()) return 0;
  // Three ships in history mode give 4 rows: indexes 0 to 2 are ships and index 3, equal to
  // items.size(), is the footer.
  return uint32_t(items.size()) + (historyMode ? 1 : 0);
}

Velmar::uiPack* SearchModel::Footer() {
  if (footer) return footer;
  footer = NewRowPack();
  footer->rootGroup().OnDraw = [](uiView* v, Canvas* c) { PaintRow(v, c, kFooterLabel, kFooterText); };
  footer->rootGroup().OnClick = [this](uiView*, float, float) {
    // The callback is looked up at click time, so it may be set or replaced after the footer is
    // made.
    if (onClearHistory) onClearHistory();
  };
  return footer;
}

Velmar::uiPack* SearchModel::ItemPack(uint32_t index) {
  if (index >= Count()) return nullptr;
  if (historyMode && index == items.size()) return Footer();
  Velmar::uiPack* pack = nullptr;
  // A spare pack needs no reset, because both its draw and click handlers are replaced below.
  if (!spareItems.empty()) {
    pack = spareItems.back();
    spareItems.pop_back();
  } else {
    pack = NewRowPack();
  }
  // The handlers hold copies, not references into items, because SetResults and SetHistory replace
  // that vector while rows made from it may still be on show.
  const SearchItem item = items[index];
  const std::u16string name = Velmar::ToWide(item.name);
  const uint32_t textWord = historyMode ? kHistoryText : kResultText;
  pack->rootGroup().OnDraw = [name, textWord](uiView* v, Canvas* c) { PaintRow(v, c, name, textWord); };
  pack->rootGroup().OnClick = [this, item](uiView*, float, float) {
    if (onItemClick) onItemClick(item);
  };
  return pack;
}

void SearchModel::Recycle(uint32_t, Velmar::uiPack* pack) {
  // The footer must stay out of the spares: ItemPack would hand it out as a ship row, and the
  // destructor would delete it twice.
  if (pack && pack != footer) spareItems.push_back(pack);
}

void SearchModel::ItemSize(uint32_t, float*, float* height) {
  // Without a list the scale is taken as 0.2, which makes a row 8 / 0.2 = 40 high. The width is
  // left as the caller set it.
  const float scale = list ? list->RootScale() : 0.2f;
  *height = kRowUnits / scale;
}

void SearchModel::SetResults(const std::vector<std::string>& lines) {
  // Only the model changes here; the caller must reload the list afterwards, as MergeOnlineResults
  // does.
  historyMode = false;
  items = ParseSearchResults(lines);
}

void SearchModel::SetHistory(std::vector<SearchItem> history) {
  historyMode = true;
  items = std::move(history);
}

SearchList::SearchList() {
  id = kId;
  searchModel = new SearchModel(this);
  barColor = ColorFromWord(kBarWord);
  OnPreDraw = &PaintEmpty;
  OnTick = [](uiView* v) {
    auto* self = static_cast<SearchList*>(v);
    self->Tick();
    self->MergeOnlineResults();
  };
  SetModel(searchModel);
}

SearchList::~SearchList() {
  // The list lets go of its packs first, handing them back to the model.
  ClearItems();
  // The base destructor runs after this body, so it must not find a pointer to the deleted model.
  model = nullptr;
  delete searchModel;
}

void SearchList::PaintEmpty(uiView* view, Canvas* canvas) {
  auto* self = static_cast<SearchList*>(view);
  if (self->searchModel && self->searchModel->Count() > 0) return;
  canvas->SetFont(u"Consolas", kEmptyFontUnits / view->RootScale(), false, false);
  canvas->SetTextColor(ColorFromWord(kEmptyText));
  Velmar::DrawAlignedText(canvas, kEmptyLabel, view->frame, 1, 2, false);
}

void SearchList::MergeOnlineResults() {
  bool changed = false;
  {
    // The flag is read and cleared under one lock, so a change arriving later sets it again for
    // the next tick. The lock is released before the reload.
    Velmar::MutexLock lock(Velmar::ShipSearchChanged.mutex);
    changed = Velmar::ShipSearchChanged.changed;
    Velmar::ShipSearchChanged.changed = false;
  }
  // The flag is already cleared here, so a change that arrives while the last query is empty is
  // used up without touching the history rows.
  if (!changed || !searchModel || Velmar::LastShipSearchQuery().empty()) return;
  searchModel->SetResults(Velmar::GetShipSearchResults());
  Reload();
}

}  // namespace UI

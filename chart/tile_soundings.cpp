// The soundings of the tile pass, with their own de-cluttering: a sounding
// that crosses the tile border must be chosen the same way in both tiles it
// reaches, so that each tile draws it whole or neither does.

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "chart/cs_table.h"
#include "chart/pass_painter.h"
#include "chart/render_context.h"
#include "chart/s57_draw_t.h"
#include "chart/vec_file.h"
#include "core/draw_transform.h"
#include "core/rect_list.h"
#include "s52/display_settings.h"

namespace Velmar {

namespace {

// Single bits, so that a sounding across a corner carries the sum of its borders, such as 3 for
// left and top.
constexpr uint8_t kLeft = 1, kTop = 2, kRight = 4, kBottom = 8;

struct Sounding {
  int32_t x = 0;
  int32_t y = 0;
  double depthM = 0;
  RectI rect;        // the caller's sounding bounds at the position
  RectI symbolRect;  // the digits' own bounds
  std::vector<uint16_t> symbols;
  uint8_t borders = 0;  // crossed borders of a border sounding
  bool accepted = false;
};

// Touching the tile's edge still counts as inside.
bool Inside(const RectI& r, const RectI& tile) {
  return r.left >= tile.left && r.top >= tile.top && r.right <= tile.right && r.bottom <= tile.bottom;
}

bool Meets(const RectI& r, const RectI& tile) { return RectsOverlap(r, tile); }

uint8_t CrossedBorders(const RectI& r, const RectI& tile) {
  uint8_t set = 0;
  if (r.left < tile.left) set |= kLeft;
  if (r.top < tile.top) set |= kTop;
  if (r.right > tile.right) set |= kRight;
  if (r.bottom > tile.bottom) set |= kBottom;
  return set;
}

// The smaller depth wins, and equal depths are settled by x, then y. Shifting both positions by
// the same tile offset does not change the outcome, so a neighbouring tile ranks the same pair
// alike.
bool Beats(const Sounding& a, const Sounding& b) { return std::tie(a.depthM, a.x, a.y) < std::tie(b.depthM, b.x, b.y); }

// Where a single-border sounding sits along its border.
int32_t AlongBorder(const Sounding& s) { return (s.borders == kLeft || s.borders == kRight) ? s.y : s.x; }

// Works in two steps: each competition first keeps its best sounding, then the winners on a single
// border are placed greedily, dropping those whose rectangle overlaps one already placed. Only
// border soundings are touched; the others keep accepted false.
void SelectAndPlaceBorderWinners(std::vector<Sounding>& soundings) {
  // Competitions: one border and a position along it, or a set of borders.
  std::map<std::pair<int32_t, int32_t>, size_t> winners;
  for (size_t i = 0; i < soundings.size(); ++i) {
    const Sounding& s = soundings[i];
    if (s.borders == 0) continue;
    // Clearing the lowest set bit leaves zero only for one border: 4 & 3 is 0, but 3 & 2 is 2.
    const bool single = (s.borders & (s.borders - 1)) == 0;
    // A sounding over the left border at y 100 competes under {1, 100}, so only with others at
    // that same y. One over the top left corner gets {3, 0}, so each set of borders has a single
    // winner whatever its position.
    const std::pair<int32_t, int32_t> key{s.borders, single ? AlongBorder(s) : 0};
    auto [at, fresh] = winners.try_emplace(key, i);
    if (!fresh && Beats(s, soundings[at->second])) at->second = i;
  }
  RectList placed;
  for (uint8_t border : {kLeft, kTop, kRight, kBottom}) {
    for (const auto& [key, index] : winners) {  // ordered by position along the border
      if (key.first != border) continue;
      Sounding& s = soundings[index];
      if (!placed.IsFree(s.rect)) continue;
      s.accepted = true;
      placed.Add(s.rect);
    }
  }
  // Winners that cross several borders are accepted without a test against the placed ones.
  for (const auto& [key, index] : winners) {
    const bool single = (key.first & (key.first - 1)) == 0;
    if (!single) soundings[index].accepted = true;
  }
}

}  // namespace

void S57DrawT::DrawSoundings(const DrawItemL& item, const RectI& box) {
  const ConditionalProcedures& cs = CurrentConditionalProcedures();
  if (!cs.sndfrm) return;
  const RectI tile = RenderRect;
  // The stored depth is an integer scaled by the cell's divisor: 123 with divisor 10 is 12.3. Zero
  // or a negative divisor leaves depths unscaled.
  const double divisor = cell->soundingDivisor() > 0 ? double(uint32_t(cell->soundingDivisor())) : 1.0;
  const CellFeatureMask* mask = cell->mask();
  std::vector<Sounding> soundings;
  VECFile::Iterator it;
  it.InitInRect(*cell, *item.group, box);
  while (it.Next()) {
    // Drawing starts only after this loop, so an abort here leaves no soundings of the group
    // drawn.
    if (Aborted()) return;
    const IntPoint p = it.Position();
    // The mask is asked with the position as the cell gives it, before the transform to tile
    // pixels.
    if (mask != nullptr && mask->IsSoundingMasked(int32_t(it.FeatureOffset()), p.x, p.y)) continue;
    Sounding s;
    g_drawTransform.Apply(p.x, p.y, s.x, s.y);
    s.depthM = double(it.StoredDepth()) / divisor;
    const uint8_t flags = it.SoundingFlags();
    cs.sndfrm((flags & 0x40) != 0, (flags & 0x80) != 0, s.depthM, s.symbols);
    if (s.symbols.empty()) continue;
    s.rect = RectI{s.x + soundingBounds.left, s.y + soundingBounds.top, s.x + soundingBounds.right,
                   s.y + soundingBounds.bottom};
    DrawMargin own;
    for (uint16_t symbol : s.symbols) {
      ShortRect b;
      if (painter->SymbolBounds(symbol, 0, b)) own.Unite(DrawMargin{b.left, b.top, b.right, b.bottom});
    }
    s.symbolRect = RectI{s.x + own.left, s.y + own.top, s.x + own.right, s.y + own.bottom};
    soundings.push_back(std::move(s));
  }
  auto draw = [&](const Sounding& s) {
    for (uint16_t symbol : s.symbols) painter->DrawSymbol(symbol, s.x, s.y, 0);
  };
  if (!Settings().declutterSoundings) {
    for (const Sounding& s : soundings) draw(s);
    return;
  }
  for (Sounding& s : soundings) {
    // A sounding whose digits fit in the tile is not a border sounding, even if its wider
    // caller-supplied rectangle sticks out.
    if (Meets(s.rect, tile) && !Inside(s.rect, tile) && !Inside(s.symbolRect, tile)) {
      s.borders = CrossedBorders(s.rect, tile);
    }
  }
  SelectAndPlaceBorderWinners(soundings);
  RectList occupied;
  for (const Sounding& s : soundings) {
    // Accepted border soundings are drawn without asking occupied, since their choice was made
    // above. The others go in cell order, first come first served, and need their rectangle or
    // their digits wholly inside the tile.
    bool drawIt = s.accepted;
    if (!drawIt && Meets(s.rect, tile)) {
      drawIt = occupied.IsFree(s.rect) && (Inside(s.rect, tile) || Inside(s.symbolRect, tile));
    }
    if (!drawIt) continue;
    occupied.Add(s.rect);
    draw(s);
  }
}

}  // namespace Velmar

/*
 * Draws one tile of a chart cell in two phases. Collection walks the cell's object groups, keeps
 * those whose lookup instructions or conditional procedures can show something, and sorts them
 * into area, line and point items. Drawing then paints area fills, lets the area and line passes
 * register edges, strokes those edges in sorted order, and puts point symbols on top. The phases
 * share the cell pointer, the edge map and global scratch records, so collection must come first
 * and a record must be used before the next one is read into the same scratch space.
 */
#include "chart/s57_draw_t.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <new>

#include "chart/centred_items.h"
#include "chart/cs_context.h"
#include "chart/cs_table.h"
#include "chart/draw_walk.h"
#include "chart/lookup_cache.h"
#include "chart/outline_memo.h"
#include "chart/pass_painter.h"
#include "chart/render_context.h"
#include "chart/vec_file.h"
#include "core/draw_transform.h"
#include "core/geodesy.h"
#include "core/geometry_i.h"
#include "core/rounding.h"
#include "s52/display_settings.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"

namespace Velmar {

namespace {

constexpr int32_t kClassLights = 75;
constexpr int32_t kClassSoundg = 129;
// Beyond the symbols' reach: half the widest stroke with a mitred corner.
constexpr int32_t kEdgeStrokeReachPx = 64;

// Looked up afresh on each call, so the current set of procedures applies. Entries may be unset,
// which is why callers test one before calling it.
const ConditionalProcedures& Cs() { return CurrentConditionalProcedures(); }

}  // namespace

// Constructed on the first call and then reused, so item lists and pixel buffers live on between
// renders.
S57DrawT& S57DrawT::Instance() {
  static S57DrawT pass;
  return pass;
}

// A conditional procedure counts as a line, because whether it yields one is known only when it
// runs for a feature. A null list draws nothing.
bool S57DrawT::ListDrawsLines(const InstList* list) {
  if (list == nullptr) return false;
  for (size_t i = 0; i < list->size(); ++i) {
    const uint8_t type = (*list)[i]->type;
    if (type == InstBS::kLS || type == InstBS::kLC || type == InstBS::kCS) return true;
  }
  return false;
}

// Decides from the instructions alone whether a group is worth collecting, by primitive: 1 point,
// 2 line, 3 area. Symbols do not count for areas, so an area list with only SY gives false. A CS
// counts for an area unless it is RESTRN, so a list holding just AC passes while one holding just
// CS(RESTRN) does not.
bool S57DrawT::HasTileInstructions(uint8_t geometryType, const InstList* list) {
  if (list == nullptr) return false;
  for (size_t i = 0; i < list->size(); ++i) {
    const InstBS* inst = (*list)[i];
    const uint8_t t = inst->type;
    switch (geometryType) {
      case 1:
        if (t == InstBS::kSY || t == InstBS::kSYA || t == InstBS::kCS) return true;
        break;
      case 2:
        if (t == InstBS::kLS || t == InstBS::kLC || t == InstBS::kCS) return true;
        break;
      case 3:
        if (t == InstBS::kLS || t == InstBS::kLC || t == InstBS::kAC || t == InstBS::kAP) return true;
        if (t == InstBS::kCS && static_cast<const InstCS*>(inst)->procedure != CsCode::kRestrn) return true;
        break;
      default: return false;
    }
  }
  return false;
}

// Edges with tileOnly 0 are refused unless their list can draw a line, which keeps edges without a
// stroke out of the map. A nonzero tileOnly skips the test, so that caller must have checked the
// list.
bool S57DrawT::AddEdge(int32_t blockOffset, int32_t blockSize, uint8_t tileOnly, uint8_t reversed, uint8_t priority,
                       const InstList* list, int32_t featureOffset) {
  if (tileOnly == 0 && !ListDrawsLines(list)) return false;
  return S57Draw::AddEdge(blockOffset, blockSize, tileOnly, reversed, priority, list, featureOffset);
}

bool S57DrawT::AddFeatureEdges(uint8_t geometryType, uint8_t tileOnly, uint8_t priority, const InstList* list,
                               int32_t featureOffset) {
  if (tileOnly == 0 && !ListDrawsLines(list)) return false;
  return S57Draw::AddFeatureEdges(geometryType, tileOnly, priority, list, featureOffset);
}

// Collection --------------------------------------------------------------

void S57DrawT::CollectCell(VECFile& openCell) {
  // Set before the early returns because both the collectors and DrawCollected read through it.
  // The cell must stay open until drawing is done.
  cell = &openCell;
  if (painter == nullptr || painter->Library() == nullptr) return;
  for (const ObjectGroup& group : openCell.groups()) {
    if (Aborted()) return;
    const LookupEntry* lookup = GroupLookup(openCell, group, Settings(), painter->Library());
    if (lookup == nullptr || !HasTileInstructions(group.primitive, &lookup->instructions)) continue;
    CollectGroup(group, *lookup);
  }
  // Only areas are sorted here: points are sorted just before they are drawn, and line order is
  // settled later among the edges. A stable sort keeps the collection order for items of equal
  // rank.
  std::stable_sort(areaItems.begin(), areaItems.end(), DrawItemBefore);
}

// Groups governed by one of four procedures are examined feature by feature during collection,
// since the outcome depends on each feature. Any other group becomes a single item holding
// pointers to the group and its lookup, both of which must outlive drawing.
void S57DrawT::CollectGroup(const ObjectGroup& group, const LookupEntry& lookup) {
  const uint8_t procedure =
      FirstProcedure(lookup.instructions, {CsCode::kResare, CsCode::kObstrn, CsCode::kWrecks, CsCode::kDepare});
  if (procedure != 0) {
    CollectDangerGroup(group, lookup, procedure);
    return;
  }
  // Tested after the procedure branch on purpose: CollectDangerGroup makes this test itself, and
  // only for restricted areas.
  if (!LookupVisible(group, lookup)) return;
  auto* item = new (std::nothrow) DrawItemL(&group, &lookup);
  // When memory runs out the group is left out of the picture and the render goes on.
  if (item == nullptr) return;
  std::vector<DrawItem*>& items = group.primitive == 1 ? pointItems : group.primitive == 2 ? lineItems : areaItems;
  items.push_back(item);
}

// Picks a collector by procedure and primitive. The search box is the tile widened by the margin
// of the list's instructions, so a symbol centred just outside the tile still shows its part
// inside. Pairs not listed, such as WRECKS on a line, collect nothing.
void S57DrawT::CollectDangerGroup(const ObjectGroup& group, const LookupEntry& lookup, uint8_t procedure) {
  DrawMargin margin;
  ListMargin(*painter, group.primitive, lookup.instructions, margin);
  const RectI box = WidenedWorldBox(RenderRect, margin);
  const bool danger = procedure == CsCode::kObstrn || procedure == CsCode::kWrecks;
  if (danger && group.primitive == 1) {
    CollectObstructionPoint(group, lookup, procedure, box);
  } else if (procedure == CsCode::kObstrn && group.primitive == 2) {
    CollectObstructionLines(*this, group, lookup, box);
  } else if (danger && group.primitive == 3) {
    CollectObstructionAreas(*this, group, lookup, procedure, box);
  } else if (procedure == CsCode::kResare && group.primitive == 3) {
    if (LookupVisible(group, lookup)) CollectRestrictedAreas(*this, group, lookup, box, false);
  } else if (procedure == CsCode::kDepare && group.primitive == 3) {
    CollectDepthAreas(*this, group, lookup, box);
  }
}

// Runs the obstruction or wreck procedure for each point in the box and keeps the resulting
// instruction list with its pixel position and the priority held in the item. A point is dropped
// when the procedure is unset, reports nothing to show or leaves an empty list.
void S57DrawT::CollectObstructionPoint(const ObjectGroup& group, const LookupEntry& lookup, uint8_t procedure,
                                       const RectI& box) {
  VECFile::Iterator it;
  it.InitInRect(*cell, group, box);
  while (it.Next()) {
    if (Aborted()) return;
    const auto featureOffset = int32_t(it.FeatureOffset());
    const IntPoint p = it.Position();
    int32_t x = 0, y = 0;
    g_drawTransform.Apply(p.x, p.y, x, y);
    bool loaded = false;
    // The feature record must be loaded before the procedure runs. The flag is passed on so that
    // SkipFeature knows the record is already there.
    if (!LoadFeatureOnce(*this, featureOffset, loaded)) continue;
    if (SkipFeature(*this, 1, it.PointFlags(), featureOffset, featureOffset, loaded)) continue;
    ObstructionItem item = StartItem(group, lookup);
    // Must be set before either procedure is called. The quality is the low four bits of the
    // flags, so 0x34 gives 4.
    g_csPoint.quality = it.PointFlags() & 0x0F;
    bool shows = false;
    if (procedure == CsCode::kObstrn && Cs().obstrn) shows = Cs().obstrn(*this, group.objectClass, 1, item);
    if (procedure == CsCode::kWrecks && Cs().wrecks) shows = Cs().wrecks(*this, 1, item);
    if (!shows || item.list.empty()) continue;
    auto* drawItem = new (std::nothrow) DrawItemP(x, y, TakeList(item.list), item.priority);
    if (drawItem != nullptr) pointItems.push_back(drawItem);
  }
}

// Drawing -----------------------------------------------------------------

void S57DrawT::DrawCollected() {
  // The order below matters: the area and line passes add to the edge map, so DrawEdges must
  // follow both, and points come last to lie over fills and strokes.
  if (painter == nullptr || cell == nullptr) return;
  DrawAreaItems();
  if (Aborted()) return;
  DrawLineItems();
  if (Aborted()) return;
  DrawEdges();
  if (Aborted()) return;
  DrawPointItems();
}

// Reads the current area's outline at most once, on the first fill that needs it, so a list with
// both AC and AP shares one read. Callers must clear outlineBuilt_ after reading a new area
// record, or the previous outline would be filled again.
bool S57DrawT::BuildOutline() {
  if (!outlineBuilt_) {
    // Set before the read so that a failure is remembered too and is not retried for every fill of
    // the same area.
    outlineBuilt_ = true;
    RectI bounds;
    outlineOk_ = ReadAreaOutlineClipped(*cell, bounds, RenderRectWide);
  }
  return outlineOk_;
}

void S57DrawT::DrawAreaItems() {
  for (DrawItem* item : areaItems) {
    if (Aborted()) return;
    // Kind tells which item type the pointer really has, and the casts rely on it: 1 is a single
    // area with its own list, 0 a whole group.
    if (item->Kind() == 1) {
      FillAreaItem(*static_cast<DrawItemA*>(item));
    } else if (item->Kind() == 0) {
      DrawAreaGroup(*static_cast<DrawItemL*>(item));
    }
  }
  DeleteItems(areaItems);
}

// Paints an area that a collector has already judged, so there is no skip test here. Only the
// fills of its list are used.
void S57DrawT::FillAreaItem(const DrawItemA& item) {
  if (!g_cellRecords.area.Read(*cell, item.areaOffset, item.areaSize)) return;
  outlineBuilt_ = false;
  for (size_t i = 0; i < item.list->size(); ++i) {
    const InstBS* inst = (*item.list)[i];
    if (inst->type == InstBS::kAC && BuildOutline()) {
      painter->FillArea(g_scratchGeometry, *static_cast<const InstAC*>(inst));
    } else if (inst->type == InstBS::kAP && BuildOutline()) {
      painter->PatternFillArea(g_scratchGeometry, static_cast<const InstAP*>(inst)->pattern);
    }
  }
}

// The item stores only the group, so its features are searched again here with the same kind of
// widened box as in collection.
void S57DrawT::DrawAreaGroup(const DrawItemL& item) {
  DrawMargin margin;
  ListMargin(*painter, 3, item.lookup->instructions, margin);
  VECFile::Iterator it;
  it.InitInRect(*cell, *item.group, WidenedWorldBox(RenderRect, margin));
  while (it.Next()) {
    if (Aborted()) return;
    // The record has to be read before the skip test, because an area's flags come from it, unlike
    // a point's, which the iterator supplies.
    if (!g_cellRecords.area.Read(*cell, it.GeometryOffset(), it.GeometrySize())) continue;
    const auto featureOffset = int32_t(it.FeatureOffset());
    bool loaded = false;
    if (SkipFeature(*this, 3, g_cellRecords.area.featureFlags(), it.GeometryOffset(), featureOffset, loaded)) continue;
    DrawAreaFeature(item.lookup->instructions, item.lookup->displayPriority, featureOffset);
  }
}

// Fills are painted at once in list order, while boundary lines are only registered as edges for
// DrawEdges. A list of AC, LS, LC therefore fills now and gets both strokes later. The SLCONS or
// SYMINS procedure runs after the whole list, when it is known whether the list has a boundary of
// its own.
void S57DrawT::DrawAreaFeature(const InstList& list, uint8_t priority, int32_t featureOffset) {
  outlineBuilt_ = false;
  bool boundary = false;
  uint8_t procedure = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const InstBS* inst = list[i];
    switch (inst->type) {
      case InstBS::kAC:
        if (BuildOutline()) painter->FillArea(g_scratchGeometry, *static_cast<const InstAC*>(inst));
        break;
      case InstBS::kAP:
        if (BuildOutline()) painter->PatternFillArea(g_scratchGeometry, static_cast<const InstAP*>(inst)->pattern);
        break;
      case InstBS::kLS:
      case InstBS::kLC:
        // One registration is enough, since the whole list goes with the edges and DrawEdge walks
        // all its line instructions. A second would repeat the same strokes.
        if (!boundary) {
          boundary = true;
          AddFeatureEdges(3, 1, priority, &list, 0);
        }
        break;
      case InstBS::kCS: {
        const uint8_t p = static_cast<const InstCS*>(inst)->procedure;
        // If several of these appear, the last one wins.
        if (p == CsCode::kSlcons || p == CsCode::kSymins) procedure = p;
        break;
      }
      default: break;
    }
  }
  if (procedure == 0) return;
  bool loaded = false;
  // The feature record is loaded only once a procedure needs it, so plain areas are spared the
  // read.
  if (!LoadFeatureOnce(*this, featureOffset, loaded)) return;
  if (procedure == CsCode::kSlcons) {
    // A boundary given by the list takes precedence over the procedure's own line.
    if (!boundary && Cs().slconsArea) Cs().slconsArea(*this, priority);
    return;
  }
  if (!Cs().symins) return;
  InstList extra;
  Cs().symins(extra);
  auto lines = std::make_unique<InstList>();
  for (size_t i = 0; i < extra.size(); ++i) {
    const InstBS* inst = extra[i];
    if (inst->type == InstBS::kAC && BuildOutline())
      painter->FillArea(g_scratchGeometry, *static_cast<const InstAC*>(inst));
    if (inst->type == InstBS::kAP && BuildOutline()) {
      painter->PatternFillArea(g_scratchGeometry, static_cast<const InstAP*>(inst)->pattern);
    }
    // Cloned because extra dies with this call, while the edges need their instructions until
    // DrawEdges has run.
    if (inst->type == InstBS::kLS || inst->type == InstBS::kLC) lines->Append(inst->Clone());
  }
  if (!boundary && !lines->empty()) AddFeatureEdgesInterned(std::move(lines), 3, 1, priority, 0);
}

void S57DrawT::DrawLineItems() {
  for (DrawItem* item : lineItems) {
    if (Aborted()) return;
    if (item->Kind() == 0) DrawLineGroup(*static_cast<DrawItemL*>(item));
  }
  DeleteItems(lineItems);
}

// Same search as for areas, but the geometry is read as a line into the shared area record, whose
// flags then feed the skip test.
void S57DrawT::DrawLineGroup(const DrawItemL& item) {
  DrawMargin margin;
  ListMargin(*painter, 2, item.lookup->instructions, margin);
  VECFile::Iterator it;
  it.InitInRect(*cell, *item.group, WidenedWorldBox(RenderRect, margin));
  while (it.Next()) {
    if (Aborted()) return;
    if (!g_cellRecords.area.ReadLine(*cell, it.GeometryOffset(), it.GeometrySize())) continue;
    const auto featureOffset = int32_t(it.FeatureOffset());
    bool loaded = false;
    if (SkipFeature(*this, 2, g_cellRecords.area.featureFlags(), it.GeometryOffset(), featureOffset, loaded)) continue;
    DrawLineFeature(*item.group, *item.lookup, featureOffset);
  }
}

// Without a procedure the lookup's own list is registered with the edges. Otherwise the last
// matching procedure runs and receives the list's plain line instructions: LS with CS(QUAPOS)
// passes on just the LS.
void S57DrawT::DrawLineFeature(const ObjectGroup& group, const LookupEntry& lookup, int32_t featureOffset) {
  const InstList& list = lookup.instructions;
  const uint8_t priority = lookup.displayPriority;
  const uint8_t procedure = LastProcedure(list, {CsCode::kDepcnt, CsCode::kQuapos, CsCode::kSlcons, CsCode::kSymins});
  if (procedure == 0) {
    AddFeatureEdges(2, 1, priority, &list, featureOffset);
    return;
  }
  bool loaded = false;
  if (!LoadFeatureOnce(*this, featureOffset, loaded)) return;
  InstList others;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]->type == InstBS::kLS || list[i]->type == InstBS::kLC) others.AppendShared(list[i]);
  }
  RunLineProcedure(*this, procedure, group.objectClass, priority, others, featureOffset, 1);
}

// Strokes the registered edges in the order of EdgeMarkBefore rather than by feature, so
// priorities hold across areas and lines alike.
void S57DrawT::DrawEdges() {
  std::vector<EdgeMark*> marks;
  marks.reserve(edgeMap.size());
  for (const auto& [offset, mark] : edgeMap) marks.push_back(mark);
  std::stable_sort(marks.begin(), marks.end(), EdgeMarkBefore);
  for (const EdgeMark* mark : marks) {
    // Breaks rather than returns, so that ReleaseEdges still runs after an abort. The marks vector
    // only borrows the pointers.
    if (Aborted()) break;
    DrawEdge(*mark);
  }
  ReleaseEdges();
}

// The edge's pixels into pixels_: from the projection the tiles of a render
// share, made on first use, or read and transformed here. Returns the count.
int32_t S57DrawT::EdgePixels(const EdgeMark& mark) {
  OutlineMemo* memo = OutlineMemo::Active();
  const ProjectedKey key = ProjectedKey::Of(cell->openSerial(), mark.blockOffset, mark.blockSize, -1, g_drawTransform);
  // An open serial of 0 keeps the cell out of the memo, both for finding and for keeping a
  // projection.
  const ProjectedOutline* projected = memo != nullptr && cell->openSerial() != 0 ? memo->FindProjected(key) : nullptr;
  if (projected == nullptr) {
    VECFile::PointData& block = g_cellRecords.points;
    // A line needs two points, and DrawEdge takes a count of 0 as nothing to draw.
    if (!block.Read(*cell, mark.blockOffset, mark.blockSize) || block.count() < 2) return 0;
    if (memo != nullptr && cell->openSerial() != 0) {
      auto line = std::make_unique<ProjectedOutline>();
      if (line->BuildLine(block.points(), block.count(), g_drawTransform)) {
        projected = memo->KeepProjected(key, std::move(line));
      }
    }
    // Reached when there is no usable memo or the projection could not be built or kept. The block
    // just read is then transformed directly, without the reach test.
    if (projected == nullptr) {
      pixels_.resize(size_t(block.count()));
      RectI bounds;
      return DrawTransform::TransformPolylineBounded(block.points(), block.count(), pixels_.data(), bounds);
    }
  }
  // Tested on the bounds before any points are written, which saves that work for edges far from
  // the tile.
  if (!Reaches(projected->BoundsPx(g_drawTransform))) return 0;
  pixels_.resize(size_t(projected->pointCount()));
  return projected->WritePoints(g_drawTransform, pixels_.data());
}

// False when a line with these pixel bounds cannot reach the tile: the edges
// of an area's whole outline come with it, most of them far from the tile.
// The reach allows for symbols along the line (as far as the tile's symbols
// reach) and wide strokes with mitred corners.
bool S57DrawT::Reaches(const RectI& boundsPx) const {
  const float pixelMm = painter->PixelSizeMm() > 0 ? painter->PixelSizeMm() : 0.2f;
  // At symbol scale 1 and 0.2 mm pixels this gives 15 / 0.2 = 75, plus 64, so 139 pixels. With the
  // tile's left side at 0, a line whose right bound is -139 is kept and one at -140 is dropped.
  const int32_t reach = RoundHalfAwayI32(painter->SymbolScale() * 15 / pixelMm) + kEdgeStrokeReachPx;
  // Widened to 64 bits so that adding the reach to bounds near the 32-bit limits cannot overflow.
  return int64_t{boundsPx.right} + reach >= RenderRect.left && int64_t{boundsPx.left} - reach <= RenderRect.right &&
         int64_t{boundsPx.bottom} + reach >= RenderRect.top && int64_t{boundsPx.top} - reach <= RenderRect.bottom;
}

// Gets the edge's pixels once and strokes them with each LS and LC in list order, so later strokes
// lie over earlier ones.
void S57DrawT::DrawEdge(const EdgeMark& mark) {
  if (mark.instructions == nullptr) return;
  const int32_t n = EdgePixels(mark);
  if (n < 2) return;
  // Done before any stroke, so that styles which depend on direction run the way the mark asks.
  // Only the first n entries belong to this edge.
  if (mark.reversed) std::reverse(pixels_.begin(), pixels_.begin() + n);
  const InstList& list = *mark.instructions;
  for (size_t i = 0; i < list.size(); ++i) {
    const InstBS* inst = list[i];
    if (inst->type == InstBS::kLS) {
      const auto& ls = *static_cast<const InstLS*>(inst);
      const float width = LineWidthPx(ls.width, painter->SymbolScale(), painter->PixelSizeMm());
      painter->DrawPolyline(pixels_.data(), n, ls.pstyle, width, painter->PaletteColour(ls.colour));
    } else if (inst->type == InstBS::kLC) {
      painter->DrawComplexLine(pixels_.data(), n, static_cast<const InstLC*>(inst)->lineStyle);
    }
  }
}

void S57DrawT::DrawPointItems() {
  // Stable, so points of equal rank keep their collection order and overlap the same way on each
  // render.
  std::stable_sort(pointItems.begin(), pointItems.end(), DrawItemBefore);
  for (DrawItem* item : pointItems) {
    // Breaks rather than returns, so the items are still deleted after an abort.
    if (Aborted()) break;
    switch (item->Kind()) {
      case 0: DrawPointGroup(*static_cast<DrawItemL*>(item)); break;
      case 2: {
        const auto& p = *static_cast<DrawItemP*>(item);
        DrawListSymbols(p.x, p.y, *p.list);
        break;
      }
      case 3: {
        const auto& s = *static_cast<DrawItemSYS*>(item);
        for (uint16_t i = 0; i < s.count; ++i) painter->DrawSymbol(s.symbols[i], s.x, s.y, 0);
        break;
      }
      case 4: {
        const auto& s = *static_cast<DrawItemSYSA*>(item);
        for (uint16_t i = 0; i < s.count; ++i) {
          // Each entry packs the symbol index in the upper 16 bits and the rotation in the lower
          // 16: 0x0012005A is symbol 18 with rotation 90.
          painter->DrawSymbol(int32_t(s.entries[i] >> 16), s.x, s.y, int32_t(s.entries[i] & 0xFFFF));
        }
        break;
      }
      default: break;
    }
  }
  DeleteItems(pointItems);
}

// Draws the unrotated symbols of a list that a procedure has already resolved. Other instruction
// types are passed over.
void S57DrawT::DrawListSymbols(int32_t x, int32_t y, const InstList& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    const InstBS* inst = list[i];
    if (inst->type == InstBS::kSY) painter->DrawSymbol(static_cast<const InstSY*>(inst)->symbol, x, y, 0);
    if (inst->type == InstBS::kSYS) {
      for (uint16_t s : static_cast<const InstSYS*>(inst)->symbols) painter->DrawSymbol(s, x, y, 0);
    }
  }
}

void S57DrawT::DrawPointGroup(const DrawItemL& item) {
  DrawMargin margin;
  ListMargin(*painter, 1, item.lookup->instructions, margin);
  const RectI box = WidenedWorldBox(RenderRect, margin);
  // Soundings leave here for their own routine, using the same widened box.
  if (item.group->objectClass == kClassSoundg) {
    DrawSoundings(item, box);
    return;
  }
  VECFile::Iterator it;
  it.InitInRect(*cell, *item.group, box);
  while (it.Next()) {
    if (Aborted()) return;
    const IntPoint p = it.Position();
    int32_t x = 0, y = 0;
    g_drawTransform.Apply(p.x, p.y, x, y);
    const auto featureOffset = int32_t(it.FeatureOffset());
    bool loaded = false;
    if (SkipFeature(*this, 1, it.PointFlags(), featureOffset, featureOffset, loaded)) continue;
    DrawPointFeature(x, y, item, featureOffset, it.PointFlags());
  }
}

// The rotation may depend on the feature's attributes, so its record is loaded first. Because
// loaded is passed by reference, several rotated symbols of one feature cause one load. If no
// rotation can be found, the symbol is not drawn.
void S57DrawT::DrawRotated(int32_t x, int32_t y, const InstSYA& sya, double rotationDeg, bool& loaded,
                           int32_t featureOffset) {
  if (!LoadFeatureOnce(*this, featureOffset, loaded)) return;
  uint16_t rotation = 0;
  if (!SymbolRotation(sya, rotationDeg, g_cellRecords.feature, Dictionary(), rotation)) return;
  painter->DrawSymbol(sya.symbol, x, y, rotation);
}

// Works in two steps: symbols named in the list are drawn straight away, then one procedure builds
// extra instructions that DrawPointList draws over them. When the list names several of the
// handled procedures, the last one counts.
void S57DrawT::DrawPointFeature(int32_t x, int32_t y, const DrawItemL& item, int32_t featureOffset,
                                uint8_t pointFlags) {
  const InstList& list = item.lookup->instructions;
  bool loaded = false;
  uint8_t procedure = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const InstBS* inst = list[i];
    if (inst->type == InstBS::kSY) painter->DrawSymbol(static_cast<const InstSY*>(inst)->symbol, x, y, 0);
    if (inst->type == InstBS::kSYA) {
      DrawRotated(x, y, *static_cast<const InstSYA*>(inst), RotationDeg(), loaded, featureOffset);
    }
    if (inst->type == InstBS::kCS) {
      const uint8_t p = static_cast<const InstCS*>(inst)->procedure;
      if (p == CsCode::kTopmar || p == CsCode::kSlcons || p == CsCode::kQuapos || p == CsCode::kLights ||
          p == CsCode::kSymins) {
        procedure = p;
      }
    }
  }
  // Features without a procedure stop here, and unless a rotated symbol was met their record was
  // never loaded.
  if (procedure == 0 || !LoadFeatureOnce(*this, featureOffset, loaded)) return;
  g_csPoint.quality = pointFlags & 0x0F;  // the point procedures read the position's quality there
  const ConditionalProcedures& cs = Cs();
  InstList extra;
  const int32_t objectClass = item.group->objectClass;
  if (procedure == CsCode::kTopmar && cs.topmar) {
    // The procedure may return null, meaning no symbol to add.
    if (auto sy = cs.topmar()) extra.Append(std::move(sy));
  } else if (procedure == CsCode::kSlcons && IsLowAccuracy(pointFlags & 0x0F)) {
    const uint16_t index = LookupSymbolIndex(painter->Library(), "LOWACC01");
    // 0xFFFF marks a symbol the library does not have, in which case nothing is added.
    if (index != 0xFFFF) {
      auto sy = std::make_unique<InstSY>();
      sy->symbol = index;
      extra.Append(std::move(sy));
    }
  } else if (procedure == CsCode::kQuapos && cs.quapnt) {
    if (auto sy = cs.quapnt(1)) extra.Append(std::move(sy));
  } else if (procedure == CsCode::kLights && objectClass == kClassLights && cs.lights) {
    cs.lights(extra);
  } else if (procedure == CsCode::kSymins && cs.symins) {
    cs.symins(extra);
  }
  DrawPointList(x, y, extra, objectClass, loaded, featureOffset);
}

// Handles the instruction types procedures can produce, including directions and light sectors,
// which the plain list loop ignores. The caller's loaded flag is carried on so that the feature is
// not read again.
void S57DrawT::DrawPointList(int32_t x, int32_t y, const InstList& list, int32_t objectClass, bool& loaded,
                             int32_t featureOffset) {
  const double rotation = RotationDeg();
  for (size_t i = 0; i < list.size(); ++i) {
    const InstBS* inst = list[i];
    switch (inst->type) {
      case InstBS::kSY: painter->DrawSymbol(static_cast<const InstSY*>(inst)->symbol, x, y, 0); break;
      case InstBS::kSYA:
        // Rotated symbols of lights are turned by half a circle: a rotation of 30 is passed on as
        // -150.
        DrawRotated(x, y, *static_cast<const InstSYA*>(inst), objectClass == kClassLights ? rotation - 180 : rotation,
                    loaded, featureOffset);
        break;
      case InstBS::kSYD: {
        const auto& syd = *static_cast<const InstSYD*>(inst);
        painter->DrawSymbolAtBearing(x, y, syd.symbol, syd.rotation);
        break;
      }
      case InstBS::kDIR: DrawDirection(x, y, *static_cast<const InstDIR*>(inst)); break;
      case InstBS::kSEC: painter->DrawLightSector(x, y, *static_cast<const InstSEC*>(inst), rotation); break;
      default: break;
    }
  }
}

// Draws a leg from the point opposite to the given orientation, allowing for the chart's rotation.
void S57DrawT::DrawDirection(int32_t x, int32_t y, const InstDIR& dir) {
  const double scale = painter->SymbolScale();
  const double px = painter->PixelSizeMm() > 0 ? painter->PixelSizeMm() : 0.2;
  // Pixel y grows downwards, so with no chart rotation an orientation of 0 gives 90 degrees and a
  // leg straight down, and 90 gives 180 degrees and a leg to the left.
  const double angle = DegToRad(double(dir.orientation) + 90 - RotationDeg());
  // The leg is 25 mm long at scale 1, which is 125 pixels at 0.2 mm per pixel.
  const double length = scale * 25 / px;
  const IntPoint leg[2] = {IntPoint{x, y}, IntPoint{x + RoundHalfAwayI32(length * std::cos(angle)),
                                                    y + RoundHalfAwayI32(length * std::sin(angle))}};
  const int16_t black = LookupColourIndex(painter->Library(), "CHBLK");
  // A negative index means the colour name was not found, and palette entry 0 is used instead.
  const Color colour = painter->PaletteColour(black < 0 ? 0 : black);
  painter->DrawPolyline(leg, 2, 1, LineWidthPx(1, float(scale), float(px)), colour);
}

// Changes the 2 by 3 row-major matrix t in place so that points are first rotated about (cx, cy)
// and then go through the old transform.
void RotateTransformAbout(float t[6], double angleDeg, float cx, float cy) {
  const double a = DegToRad(angleDeg);
  const double c = std::cos(a), s = std::sin(a);
  // The third column keeps the centre fixed. For 90 degrees about (10, 20) the offsets are 30 and
  // 10, so (10, 20) maps to (-20 + 30, 10 + 10), which is itself.
  const double r[6] = {c, -s, cx - c * cx + s * cy, s, c, cy - s * cx - c * cy};
  // A copy is needed because t is overwritten while its old values are still being read. Doubles
  // hold back rounding until the final conversion.
  const double m[6] = {t[0], t[1], t[2], t[3], t[4], t[5]};
  t[0] = float(m[0] * r[0] + m[1] * r[3]);
  t[1] = float(m[0] * r[1] + m[1] * r[4]);
  t[2] = float(m[0] * r[2] + m[1] * r[5] + m[2]);
  t[3] = float(m[3] * r[0] + m[4] * r[3]);
  t[4] = float(m[3] * r[1] + m[4] * r[4]);
  t[5] = float(m[3] * r[2] + m[4] * r[5] + m[5]);
}

}  // namespace Velmar

// The collection and drawing walks of the chart-view pass.

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "chart/centred_items.h"
#include "chart/coverage_mask.h"
#include "chart/cs_table.h"
#include "chart/draw_walk.h"
#include "chart/lookup_cache.h"
#include "chart/pass_painter.h"
#include "chart/render_context.h"
#include "chart/s57_draw_c.h"
#include "chart/vec_file.h"
#include "core/draw_transform.h"
#include "s52/display_settings.h"
#include "s52/inst.h"
#include "s52/s57_dictionary.h"

namespace Velmar {

namespace {

constexpr int32_t kClassLights = 75;
constexpr int32_t kClassSoundg = 129;

const ConditionalProcedures& Cs() { return CurrentConditionalProcedures(); }

bool IsTextType(uint8_t type) { return type == InstBS::kTX || type == InstBS::kTE; }

}  // namespace

bool S57DrawC::HasOverlayInstructions(uint8_t geometryType, const InstList* list) {
  if (list == nullptr) return false;
  for (size_t i = 0; i < list->size(); ++i) {
    const InstBS* inst = (*list)[i];
    const uint8_t t = inst->type;
    const uint8_t p = t == InstBS::kCS ? static_cast<const InstCS*>(inst)->procedure : 0;
    if (geometryType == 1) {
      if (IsTextType(t)) return true;
      // A point's own symbol does not count here, so a point group with symbols alone is left out
      // of this pass.
      if (p == CsCode::kLights || p == CsCode::kSymins) return true;
    } else if (geometryType == 2 || geometryType == 3) {
      if (IsTextType(t) || t == InstBS::kSY || t == InstBS::kSYA || t == InstBS::kSYS) return true;
      // The type is tested again because p is 0 for other instructions, and 0 would pass both
      // comparisons.
      if (t == InstBS::kCS && p != CsCode::kSlcons && p != CsCode::kQuapos) return true;
    }
  }
  return false;
}

// A display group missing from the settings map counts as switched off.
bool S57DrawC::TextGroupOn(const InstTX& tx) const {
  const auto& groups = Settings().textGroups;
  const auto found = groups.find(tx.displayGroup);
  return found != groups.end() && found->second;
}

bool S57DrawC::Covered(int32_t x, int32_t y) const { return coverageMask != nullptr && coverageMask->IsCovered(x, y); }

// Collection --------------------------------------------------------------

void S57DrawC::CollectCell(VECFile& openCell) {
  cell = &openCell;
  if (painter == nullptr || painter->Library() == nullptr) return;
  for (const ObjectGroup& group : openCell.groups()) {
    if (Aborted()) return;
    const LookupEntry* lookup = GroupLookup(openCell, group, Settings(), painter->Library());
    // The test also lets through only primitives 1 to 3, which CollectGroup relies on when it
    // picks a list.
    if (lookup == nullptr || !HasOverlayInstructions(group.primitive, &lookup->instructions)) continue;
    CollectGroup(group, *lookup);
  }
  // Points are sorted later, in DrawPointItems, because areas and edges still add symbols to them.
  // Lines stay in group order, and their edges are sorted in DrawEdgeItems.
  std::stable_sort(areaItems.begin(), areaItems.end(), DrawItemBefore);
}

// Four procedures have their own collectors, which receive this pass and the group. Any other
// visible group becomes one DrawItemL, whose features are looked up only when the item is drawn.
void S57DrawC::CollectGroup(const ObjectGroup& group, const LookupEntry& lookup) {
  const uint8_t procedure =
      FirstProcedure(lookup.instructions, {CsCode::kResare, CsCode::kObstrn, CsCode::kWrecks, CsCode::kDepare});
  const RectI& box = RenderWorldBox;
  const bool area = group.primitive == 3;
  if (procedure == CsCode::kResare) {
    if (area && LookupVisible(group, lookup)) CollectRestrictedAreas(*this, group, lookup, box, true);
    return;
  }
  if (procedure == CsCode::kObstrn || procedure == CsCode::kWrecks) {
    // A wreck line and a point of either procedure match neither test and add nothing to this
    // pass.
    if (procedure == CsCode::kObstrn && group.primitive == 2) CollectObstructionLines(*this, group, lookup, box);
    if (area) CollectObstructionAreas(*this, group, lookup, procedure, box);
    return;
  }
  if (procedure == CsCode::kDepare) {
    if (area) CollectDepthAreas(*this, group, lookup, box);
    return;
  }
  if (!LookupVisible(group, lookup)) return;
  // Holds plain pointers to the group and the lookup, so both must stay in place until the item is
  // drawn.
  auto* item = new (std::nothrow) DrawItemL(&group, &lookup);
  if (item == nullptr) return;
  std::vector<DrawItem*>& items = group.primitive == 1 ? pointItems : group.primitive == 2 ? lineItems : areaItems;
  items.push_back(item);
}

// Drawing -----------------------------------------------------------------

void S57DrawC::DrawCollected(LabelTarget& labels, LabelDeclutter& declutter, const ColorTable* colours) {
  if (painter == nullptr || cell == nullptr) return;
  // The order matters because the steps feed later ones. Areas add symbols to pointItems and lines
  // add marks to edgeMap; edges turn those marks into point symbols and texts; points draw the
  // symbols and add their own texts; only then is the text list complete. An abort leaves what is
  // still held to Reset.
  DrawAreaItems();
  if (Aborted()) return;
  DrawLineItems();
  if (Aborted()) return;
  DrawEdgeItems();
  if (Aborted()) return;
  DrawPointItems();
  if (Aborted()) return;
  DrawTexts(labels, declutter, colours);
  DeleteTextItems(textItems);
}

// Plain and rotated symbols become separate items at the same pixel. With equal priority the plain
// ones are drawn first, since kind 3 sorts before kind 4. An item that cannot be allocated is left
// out.
void S57DrawC::AddSymbolItems(const IntPoint& at, uint8_t priority, const std::vector<uint16_t>& symbols,
                              const std::vector<uint32_t>& rotated) {
  if (!symbols.empty()) {
    auto* item = new (std::nothrow) DrawItemSYS(at.x, at.y, priority, symbols);
    if (item != nullptr) pointItems.push_back(item);
  }
  if (!rotated.empty()) {
    auto* item = new (std::nothrow) DrawItemSYSA(at.x, at.y, priority, rotated);
    if (item != nullptr) pointItems.push_back(item);
  }
}

// Draws nothing itself: it turns areas into symbol items and texts for the later steps. Items of
// kind 1 carry a computed list for one area, while kind 0 stands for a group whose areas are
// searched here.
void S57DrawC::DrawAreaItems() {
  for (DrawItem* item : areaItems) {
    if (Aborted()) return;
    if (item->Kind() == 1) {
      const auto& a = *static_cast<DrawItemA*>(item);
      if (!HasOverlayInstructions(3, a.list.get())) continue;
      if (!g_cellRecords.area.Read(*cell, a.areaOffset, a.areaSize)) continue;
      CollectAreaSymbols(*a.list, a.priority);
      continue;
    }
    if (item->Kind() != 0) continue;
    const auto& l = *static_cast<DrawItemL*>(item);
    VECFile::Iterator it;
    it.InitInRect(*cell, *l.group, RenderWorldBox);
    while (it.Next()) {
      if (Aborted()) return;
      if (!g_cellRecords.area.Read(*cell, it.GeometryOffset(), it.GeometrySize())) continue;
      const auto featureOffset = int32_t(it.FeatureOffset());
      bool loaded = false;
      if (SkipFeature(*this, 3, g_cellRecords.area.featureFlags(), it.GeometryOffset(), featureOffset, loaded)) {
        continue;
      }
      CollectAreaFeature(l.lookup->instructions, l.lookup->displayPriority, featureOffset);
    }
  }
  DeleteItems(areaItems);
}

void S57DrawC::CollectAreaSymbols(const InstList& list, uint8_t priority) {
  g_areaPlacement.Reset();
  std::vector<uint16_t> symbols;
  for (size_t i = 0; i < list.size(); ++i) {
    const InstBS* inst = list[i];
    if (inst->type != InstBS::kSY && inst->type != InstBS::kSYS) continue;
    if (!g_areaPlacement.Place(*this)) return;
    if (inst->type == InstBS::kSY) symbols.push_back(static_cast<const InstSY*>(inst)->symbol);
    if (inst->type == InstBS::kSYS) {
      const auto& more = static_cast<const InstSYS*>(inst)->symbols;
      symbols.insert(symbols.end(), more.begin(), more.end());
    }
  }
  // If no symbol was met, Place never ran and the anchor means nothing, but empty vectors add no
  // item.
  AddSymbolItems(g_areaPlacement.anchor, priority, symbols, {});
}

// Walks the lookup list first and remembers the last RESTRN or SYMINS procedure, which runs
// afterwards on the loaded feature. Texts are queued at once, while symbols are gathered and added
// together at the end. The anchor is asked for only when something needs it, so an area with
// nothing but switched-off texts is not placed.
void S57DrawC::CollectAreaFeature(const InstList& list, uint8_t priority, int32_t featureOffset) {
  g_areaPlacement.Reset();
  bool loaded = false;
  std::vector<uint16_t> symbols;
  std::vector<uint32_t> rotated;
  uint8_t procedure = 0;
  // One instruction of the lookup or of SYMINS; false when the area gets
  // nothing at all.
  auto take = [&](const InstBS* inst, bool ownCopy) {
    const uint8_t t = inst->type;
    if (IsTextType(t)) {
      const auto* tx = static_cast<const InstTX*>(inst);
      if (!TextGroupOn(*tx)) return true;
      if (!g_areaPlacement.Place(*this)) return false;
      const IntPoint a = g_areaPlacement.anchor;
      // SYMINS fills a local list that dies with this call, so a text from it is cloned and owned
      // by the item. Texts of the lookup are borrowed, and the lookup must outlive the item.
      const InstTX* text = ownCopy ? static_cast<const InstTX*>(inst->Clone().release()) : tx;
      AddTextItem(a.x, a.y, featureOffset, text, ownCopy, priority);
    } else if (t == InstBS::kSY) {
      if (!g_areaPlacement.Place(*this)) return false;
      symbols.push_back(static_cast<const InstSY*>(inst)->symbol);
    } else if (t == InstBS::kSYA) {
      if (!g_areaPlacement.Place(*this)) return false;
      if (!LoadFeatureOnce(*this, featureOffset, loaded)) return true;
      uint16_t rotation = 0;
      const auto* sya = static_cast<const InstSYA*>(inst);
      if (SymbolRotation(*sya, RotationDeg(), g_cellRecords.feature, Dictionary(), rotation)) {
        // Symbol 5 turned by 90 degrees packs to 5 * 65536 + 90 = 327770.
        rotated.push_back(uint32_t(sya->symbol) << 16 | rotation);
      }
    } else if (t == InstBS::kCS) {
      const uint8_t p = static_cast<const InstCS*>(inst)->procedure;
      // When both occur, the later one wins.
      if (p == CsCode::kRestrn || p == CsCode::kSymins) procedure = p;
    }
    return true;
  };
  for (size_t i = 0; i < list.size(); ++i) {
    if (!take(list[i], false)) return;
  }
  if (procedure == CsCode::kRestrn && Cs().rescsp && LoadFeatureOnce(*this, featureOffset, loaded) &&
      g_areaPlacement.Place(*this)) {
    const S57Dictionary* dictionary = Dictionary();
    const S57DictEntry* restrn = dictionary != nullptr ? dictionary->FindAttribute("RESTRN") : nullptr;
    bool flags[32] = {};
    if (restrn != nullptr && g_cellRecords.feature.GetFlags(restrn->code, flags)) {
      uint32_t set = 0;
      // Turns the flag array into a bit set: flags 2 and 5 give 4 + 32 = 36. A set of 0 adds no
      // symbol.
      for (int b = 0; b < 32; ++b) set |= flags[b] ? 1u << b : 0u;
      if (set != 0) {
        if (auto sy = Cs().rescsp(set)) symbols.push_back(sy->symbol);
      }
    }
  } else if (procedure == CsCode::kSymins && Cs().symins && LoadFeatureOnce(*this, featureOffset, loaded)) {
    InstList extra;
    Cs().symins(extra);
    for (size_t i = 0; i < extra.size(); ++i) {
      // A false means that no anchor was found; the check below then drops the symbols as well.
      if (!take(extra[i], true)) break;
    }
  }
  if (g_areaPlacement.computed && g_areaPlacement.result) {
    AddSymbolItems(g_areaPlacement.anchor, priority, symbols, rotated);
  }
}

// Lines give this pass no items directly: their edges are recorded in edgeMap, where a border
// shared with another feature keeps one mark.
void S57DrawC::DrawLineItems() {
  for (DrawItem* item : lineItems) {
    if (Aborted()) return;
    if (item->Kind() != 0) continue;
    const auto& l = *static_cast<DrawItemL*>(item);
    VECFile::Iterator it;
    it.InitInRect(*cell, *l.group, RenderWorldBox);
    while (it.Next()) {
      if (Aborted()) return;
      if (!g_cellRecords.area.ReadLine(*cell, it.GeometryOffset(), it.GeometrySize())) continue;
      const auto featureOffset = int32_t(it.FeatureOffset());
      bool loaded = false;
      if (SkipFeature(*this, 2, g_cellRecords.area.featureFlags(), it.GeometryOffset(), featureOffset, loaded)) {
        continue;
      }
      CollectLineFeature(*l.group, *l.lookup, featureOffset);
    }
  }
  DeleteItems(lineItems);
}

void S57DrawC::CollectLineFeature(const ObjectGroup& group, const LookupEntry& lookup, int32_t featureOffset) {
  const InstList& list = lookup.instructions;
  const uint8_t priority = lookup.displayPriority;
  const uint8_t procedure = LastProcedure(list, {CsCode::kDepcnt, CsCode::kQuapos, CsCode::kSlcons, CsCode::kSymins});
  if (procedure == 0) {
    // The marks point straight at the lookup's list, which is neither copied nor interned, so the
    // lookup must outlive them.
    AddFeatureEdges(2, 0, priority, &list, featureOffset);
    return;
  }
  bool loaded = false;
  if (!LoadFeatureOnce(*this, featureOffset, loaded)) return;
  // Only texts and the SY and SYA symbols go on to the procedure; SYS and CS instructions are left
  // out. The entries are shared with the lookup, not cloned.
  InstList others;
  for (size_t i = 0; i < list.size(); ++i) {
    const uint8_t t = list[i]->type;
    if (IsTextType(t) || t == InstBS::kSY || t == InstBS::kSYA) others.AppendShared(list[i]);
  }
  RunLineProcedure(*this, procedure, group.objectClass, priority, others, featureOffset, 0);
}

void S57DrawC::DrawEdgeItems() {
  std::vector<EdgeMark*> marks;
  marks.reserve(edgeMap.size());
  for (const auto& [offset, mark] : edgeMap) marks.push_back(mark);
  // The map runs by block offset, so drawing order has to be made here: priority 3 of feature 900
  // goes before priority 5 of feature 100. Marks equal in both keep their block order.
  std::stable_sort(marks.begin(), marks.end(), EdgeMarkBefore);
  // Carried from mark to mark, so neighbouring marks of one feature read its record once.
  int32_t loadedOffset = -1;
  for (const EdgeMark* mark : marks) {
    if (Aborted()) break;
    if (mark->tileOnly == 0) CollectEdgeItems(*mark, loadedOffset);
  }
  // The loop breaks instead of returning, so the marks are given back after an abort too. Texts
  // borrowed from interned lists stay valid, because those lists live until Reset.
  ReleaseEdges();
}

void S57DrawC::CollectEdgeItems(const EdgeMark& mark, int32_t& loadedOffset) {
  if (mark.instructions == nullptr) return;
  g_edgePlacement.Reset();
  std::vector<uint16_t> symbols;
  std::vector<uint32_t> rotated;
  // One unreadable feature record drops every symbol of the edge, while its texts stay queued.
  bool symbolsOk = true;
  const InstList& list = *mark.instructions;
  for (size_t i = 0; i < list.size(); ++i) {
    const InstBS* inst = list[i];
    const uint8_t t = inst->type;
    if (IsTextType(t)) {
      const auto* tx = static_cast<const InstTX*>(inst);
      if (TextGroupOn(*tx) && g_edgePlacement.Place(mark, *this)) {
        AddTextItem(g_edgePlacement.anchor.x, g_edgePlacement.anchor.y, mark.featureOffset, tx, false, mark.priority);
      }
      continue;
    }
    if (t != InstBS::kSY && t != InstBS::kSYA && t != InstBS::kSYS) continue;
    // Without an anchor no symbol can be placed, so the edge ends here; a text in the same case is
    // merely passed over.
    if (!g_edgePlacement.Place(mark, *this)) return;
    if (t == InstBS::kSY) symbols.push_back(static_cast<const InstSY*>(inst)->symbol);
    if (t == InstBS::kSYS) {
      const auto& more = static_cast<const InstSYS*>(inst)->symbols;
      symbols.insert(symbols.end(), more.begin(), more.end());
    }
    if (t == InstBS::kSYA) {
      // Offset 0 means no supplying feature, hence no attributes to rotate by; the other symbols
      // go on.
      if (mark.featureOffset <= 0) continue;
      if (loadedOffset != mark.featureOffset) {
        if (!cell->ReadFeature(mark.featureOffset, g_cellRecords.feature)) {
          loadedOffset = -1;
          symbolsOk = false;
          continue;
        }
        loadedOffset = mark.featureOffset;
      }
      uint16_t rotation = 0;
      const auto* sya = static_cast<const InstSYA*>(inst);
      if (SymbolRotation(*sya, RotationDeg(), g_cellRecords.feature, Dictionary(), rotation)) {
        rotated.push_back(uint32_t(sya->symbol) << 16 | rotation);
      }
    }
  }
  if (!symbolsOk) return;
  AddSymbolItems(g_edgePlacement.anchor, mark.priority, symbols, rotated);
}

void S57DrawC::DrawPointItems() {
  // Sorted here because the area and edge steps have just added symbol items at the end.
  std::stable_sort(pointItems.begin(), pointItems.end(), DrawItemBefore);
  for (DrawItem* item : pointItems) {
    if (Aborted()) break;
    if (item->Kind() == 3) {
      const auto& s = *static_cast<DrawItemSYS*>(item);
      for (uint16_t i = 0; i < s.count; ++i) painter->DrawSymbol(s.symbols[i], s.x, s.y, 0);
    } else if (item->Kind() == 4) {
      const auto& s = *static_cast<DrawItemSYSA*>(item);
      for (uint16_t i = 0; i < s.count; ++i) {
        painter->DrawSymbol(int32_t(s.entries[i] >> 16), s.x, s.y, int32_t(s.entries[i] & 0xFFFF));
      }
    } else if (item->Kind() == 0) {
      const auto& l = *static_cast<DrawItemL*>(item);
      if (l.group->objectClass == kClassSoundg) continue;
      VECFile::Iterator it;
      it.InitInRect(*cell, *l.group, RenderWorldBox);
      while (it.Next()) {
        if (Aborted()) break;
        const IntPoint p = it.Position();
        int32_t x = 0, y = 0;
        // Turns the world position into a pixel, which the texts and the coverage test work in.
        g_drawTransform.Apply(p.x, p.y, x, y);
        const auto featureOffset = int32_t(it.FeatureOffset());
        bool loaded = false;
        if (SkipFeature(*this, 1, it.PointFlags(), featureOffset, featureOffset, loaded)) continue;
        CollectPointTexts(x, y, l, featureOffset);
      }
    }
  }
  DeleteItems(pointItems);
}

void S57DrawC::CollectPointTexts(int32_t x, int32_t y, const DrawItemL& item, int32_t featureOffset) {
  // A point hidden by the coverage mask gets no text; without a mask every point counts as
  // uncovered.
  if (Covered(x, y)) return;
  const InstList& list = item.lookup->instructions;
  const uint8_t priority = item.lookup->displayPriority;
  uint8_t procedure = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const InstBS* inst = list[i];
    if (IsTextType(inst->type)) {
      const auto* tx = static_cast<const InstTX*>(inst);
      if (TextGroupOn(*tx)) AddTextItem(x, y, featureOffset, tx, false, priority);
    } else if (inst->type == InstBS::kCS) {
      const uint8_t p = static_cast<const InstCS*>(inst)->procedure;
      // LIGHTS counts only in a group of the lights class; if SYMINS follows it, SYMINS wins.
      if ((p == CsCode::kLights && item.group->objectClass == kClassLights) || p == CsCode::kSymins) procedure = p;
    }
  }
  if (procedure == 0) return;
  bool loaded = false;
  if (!LoadFeatureOnce(*this, featureOffset, loaded)) return;
  InstList extra;
  if (procedure == CsCode::kLights && Cs().lights) Cs().lights(extra);
  if (procedure == CsCode::kSymins && Cs().symins) Cs().symins(extra);
  for (size_t i = 0; i < extra.size(); ++i) {
    if (!IsTextType(extra[i]->type)) continue;
    const auto* tx = static_cast<const InstTX*>(extra[i]);
    if (!TextGroupOn(*tx)) continue;
    // The list extra dies at the end of this call, so the item needs its own copy until DrawTexts
    // has run.
    AddTextItem(x, y, featureOffset, static_cast<const InstTX*>(tx->Clone().release()), true, priority);
  }
}

}  // namespace Velmar

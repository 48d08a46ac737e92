/*
 * Chooses the lookup entry a group of features is drawn with and runs the conditional procedures
 * over those features. Each collector walks the group's records in a box: it decodes the geometry
 * into g_cellRecords.area, loads the feature record into g_cellRecords.feature, applies the date
 * and mask tests, then calls the procedure. Those two records are global and overwritten by the
 * next feature, so the procedure must run before the iterator moves on. Results leave as heap
 * items in pass.areaItems or as edges handed to the pass. An abort ends a walk early and keeps
 * what was already gathered.
 */
#include "chart/draw_walk.h"

#include <memory>
#include <new>

#include "chart/cs_table.h"
#include "chart/lookup_cache.h"
#include "chart/render_context.h"
#include "chart/s57_draw.h"
#include "chart/vec_file.h"
#include "s52/display_settings.h"
#include "s52/inst.h"

namespace Velmar {

// Lookup indices count from 1, which leaves 0 free for "none". An area group with lookupIndex {12,
// 15} gives 12 while symbolizedBoundaries is on and 15 while it is off.
int32_t GroupLookupIndex(const ObjectGroup& group, const DisplaySettings& settings) {
  switch (group.primitive) {
    case 1: return group.lookupIndex[settings.simplifiedPoints ? 0 : 1];
    case 2: return group.lookupIndex[0];
    case 3: return group.lookupIndex[settings.symbolizedBoundaries ? 0 : 1];
    default: return 0;
  }
}

const LookupEntry* GroupLookup(VECFile& cell, const ObjectGroup& group, const DisplaySettings& settings,
                               const PresLib* library) {
  if (group.scamin < 0) return nullptr;
  const int32_t index = GroupLookupIndex(group, settings);
  if (index < 1) return nullptr;
  // The lookups are loaded only after the cheap tests, so a group without a usable index does not
  // cause a load.
  if (!cell.LoadLookups(library)) return nullptr;
  return cell.Lookup(index);
}

// The order of the list decides, not the order of `among`: a list with procedures 5 then 3 and
// among {3, 5} gives 5.
uint8_t FirstProcedure(const InstList& list, std::initializer_list<uint8_t> among) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]->type != InstBS::kCS) continue;
    const uint8_t p = static_cast<const InstCS*>(list[i])->procedure;
    for (uint8_t a : among) {
      if (p == a) return p;
    }
  }
  return 0;
}

uint8_t LastProcedure(const InstList& list, std::initializer_list<uint8_t> among) {
  uint8_t found = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    // The cast below is valid only for a CS instruction, so the type test has to come first.
    if (list[i]->type != InstBS::kCS) continue;
    const uint8_t p = static_cast<const InstCS*>(list[i])->procedure;
    for (uint8_t a : among) {
      // There is no early return: a later match overwrites an earlier one, so procedures 5 then 3
      // give 3 here.
      if (p == a) found = p;
    }
  }
  return found;
}

bool SkipFeature(S57Draw& pass, uint8_t primitive, uint8_t flags, int32_t maskOffset, int32_t featureOffset,
                 bool& loaded) {
  // The date test runs only for records whose flag bit 0x10 is set and while the settings leave it
  // on. `loaded` is passed by reference, so the date test and the caller agree on what
  // g_cellRecords.feature holds.
  if ((flags & 0x10) != 0 && !pass.Settings().dateTestOff && pass.IsOutOfDate(featureOffset, loaded)) return true;
  const CellFeatureMask* mask = pass.cell != nullptr ? pass.cell->mask() : nullptr;
  return mask != nullptr && mask->IsMasked(primitive, maskOffset);
}

// The flag is set only after a successful read, so a failed read is tried again on the next call.
// Callers must start each feature with false, or the previous feature's record would be taken for
// this one.
bool LoadFeatureOnce(const S57Draw& pass, int32_t featureOffset, bool& loaded) {
  if (loaded) return true;
  if (pass.cell == nullptr || !pass.cell->ReadFeature(featureOffset, g_cellRecords.feature)) return false;
  loaded = true;
  return true;
}

// RenderRotation counts hundredths of a degree: 4550 gives 45.5.
double RotationDeg() { return double(RenderRotation) / 100.0; }

// SCAMIN comes from the group and the other values from the lookup; the instruction list is left
// as constructed.
ObstructionItem StartItem(const ObjectGroup& group, const LookupEntry& lookup) {
  ObstructionItem item;
  item.priority = lookup.displayPriority;
  item.category = lookup.displayCategory;
  item.viewingGroup = lookup.viewingGroup;
  item.scamin = group.scamin;
  return item;
}

// The caller's list is moved from, so it must not be read afterwards.
std::unique_ptr<InstList> TakeList(InstList& list) { return std::make_unique<InstList>(std::move(list)); }

void CollectObstructionLines(S57Draw& pass, const ObjectGroup& group, const LookupEntry& lookup, const RectI& box) {
  VECFile::Iterator it;
  it.InitInRect(*pass.cell, group, box);
  while (it.Next()) {
    if (pass.Aborted()) return;
    // ReadLine fills the same area record that Read does, which is why the flags of a line are
    // taken from g_cellRecords.area below.
    if (!g_cellRecords.area.ReadLine(*pass.cell, it.GeometryOffset(), it.GeometrySize())) continue;
    const auto featureOffset = int32_t(it.FeatureOffset());
    bool loaded = false;
    if (!LoadFeatureOnce(pass, featureOffset, loaded)) continue;
    if (SkipFeature(pass, 2, g_cellRecords.area.featureFlags(), it.GeometryOffset(), featureOffset, loaded)) continue;
    ObstructionItem item = StartItem(group, lookup);
    // The return value and the item are dropped: for lines the edges the procedure records are the
    // whole result.
    if (CurrentConditionalProcedures().obstrn) CurrentConditionalProcedures().obstrn(pass, group.objectClass, 2, item);
  }
}

void CollectObstructionAreas(S57Draw& pass, const ObjectGroup& group, const LookupEntry& lookup, uint8_t procedure,
                             const RectI& box) {
  VECFile::Iterator it;
  it.InitInRect(*pass.cell, group, box);
  while (it.Next()) {
    if (pass.Aborted()) return;
    if (!g_cellRecords.area.Read(*pass.cell, it.GeometryOffset(), it.GeometrySize())) continue;
    const auto featureOffset = int32_t(it.FeatureOffset());
    bool loaded = false;
    if (!LoadFeatureOnce(pass, featureOffset, loaded)) continue;
    if (SkipFeature(pass, 3, g_cellRecords.area.featureFlags(), it.GeometryOffset(), featureOffset, loaded)) continue;
    ObstructionItem item = StartItem(group, lookup);
    // Stays false when the procedure is neither of the two below or its slot is empty, and then no
    // item is made.
    bool shows = false;
    if (procedure == CsCode::kObstrn && CurrentConditionalProcedures().obstrn)
      shows = CurrentConditionalProcedures().obstrn(pass, group.objectClass, 3, item);
    if (procedure == CsCode::kWrecks && CurrentConditionalProcedures().wrecks)
      shows = CurrentConditionalProcedures().wrecks(pass, 3, item);
    if (!shows || item.list.empty()) continue;
    auto* drawItem = new (std::nothrow)
        S57Draw::DrawItemA(it.GeometryOffset(), it.GeometrySize(), TakeList(item.list), lookup.displayPriority);
    // A failed allocation of the item gives null; that feature is left out and the walk goes on.
    if (drawItem != nullptr) pass.areaItems.push_back(drawItem);
  }
}

void CollectRestrictedAreas(S57Draw& pass, const ObjectGroup& group, const LookupEntry& lookup, const RectI& box,
                            bool makeItems) {
  if (!CurrentConditionalProcedures().resare) return;
  VECFile::Iterator it;
  it.InitInRect(*pass.cell, group, box);
  while (it.Next()) {
    if (pass.Aborted()) return;
    if (!g_cellRecords.area.Read(*pass.cell, it.GeometryOffset(), it.GeometrySize())) continue;
    const auto featureOffset = int32_t(it.FeatureOffset());
    bool loaded = false;
    if (!LoadFeatureOnce(pass, featureOffset, loaded)) continue;
    if (SkipFeature(pass, 3, g_cellRecords.area.featureFlags(), it.GeometryOffset(), featureOffset, loaded)) continue;
    InstList out;
    // A local copy that the procedure may change. The item below takes the changed value, and the
    // next feature starts from the lookup's priority again.
    uint8_t priority = lookup.displayPriority;
    CurrentConditionalProcedures().resare(pass, out, priority);
    // The procedure has already run at this point because it records edges itself; makeItems
    // decides only about the area items.
    if (!makeItems || out.empty()) continue;
    auto* drawItem =
        new (std::nothrow) S57Draw::DrawItemA(it.GeometryOffset(), it.GeometrySize(), TakeList(out), priority);
    if (drawItem != nullptr) pass.areaItems.push_back(drawItem);
  }
}

void CollectDepthAreas(S57Draw& pass, const ObjectGroup& group, const LookupEntry& lookup, const RectI& box) {
  const bool fillVisible = LookupVisible(group, lookup);
  const bool contourVisible = ViewingGroupVisible(1, 0, 13010);
  // Fill and contour have separate visibility, and either one is reason enough to walk the group.
  // Both flags go to the procedure, which is called once for a feature.
  if ((!fillVisible && !contourVisible) || !CurrentConditionalProcedures().depare) return;
  VECFile::Iterator it;
  it.InitInRect(*pass.cell, group, box);
  while (it.Next()) {
    if (pass.Aborted()) return;
    if (!g_cellRecords.area.Read(*pass.cell, it.GeometryOffset(), it.GeometrySize())) continue;
    const auto featureOffset = int32_t(it.FeatureOffset());
    bool loaded = false;
    if (!LoadFeatureOnce(pass, featureOffset, loaded)) continue;
    if (SkipFeature(pass, 3, g_cellRecords.area.featureFlags(), it.GeometryOffset(), featureOffset, loaded)) continue;
    InstList out;
    CurrentConditionalProcedures().depare(pass, group.objectClass, lookup.displayPriority, fillVisible, contourVisible,
                                          out);
    if (out.empty()) continue;
    auto* drawItem = new (std::nothrow)
        S57Draw::DrawItemA(it.GeometryOffset(), it.GeometrySize(), TakeList(out), lookup.displayPriority);
    if (drawItem != nullptr) pass.areaItems.push_back(drawItem);
  }
}

void RunLineProcedure(S57Draw& pass, uint8_t procedure, int32_t objectClass, uint8_t priority, const InstList& others,
                      int32_t featureOffset, uint8_t tileOnly) {
  // The procedures are optional slots. For the three named ones an empty slot means nothing is
  // drawn for the line.
  const ConditionalProcedures& cs = CurrentConditionalProcedures();
  if (procedure == CsCode::kDepcnt) {
    if (cs.depcnt) cs.depcnt(pass, priority);
  } else if (procedure == CsCode::kQuapos) {
    if (cs.qualin) cs.qualin(pass, objectClass, priority, others, featureOffset);
  } else if (procedure == CsCode::kSlcons) {
    if (cs.slconsLine) cs.slconsLine(pass, priority, others, featureOffset);
  } else {
    auto computed = std::make_unique<InstList>();
    // `others` is const and stays with the caller, while the new list is given away, so the
    // instructions are cloned. Without a symins procedure the edges get just these clones.
    for (size_t i = 0; i < others.size(); ++i) computed->Append(others[i]->Clone());
    if (cs.symins) cs.symins(*computed);
    pass.AddFeatureEdgesInterned(std::move(computed), 2, tileOnly, priority, featureOffset);
  }
}

}  // namespace Velmar

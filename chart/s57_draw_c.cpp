/*
 * Narrows the base pass to what lies over the tiles and ends a view by writing its labels. The
 * AddEdge overrides let an edge through only if its list has something this pass places along it.
 * Text items pile up in textItems during the walks over a cell, and DrawTexts later reads their
 * feature records again from the current cell, builds the strings and draws them. The cell and the
 * instruction lists must therefore stay alive until then.
 */
#include "chart/s57_draw_c.h"

#include <string>

#include "chart/label_target.h"
#include "chart/vec_file.h"
#include "core/engine_state.h"
#include "core/label_declutter.h"
#include "core/text_util.h"
#include "s52/display_settings.h"
#include "s52/inst.h"

namespace Velmar {

namespace {

// Conditional procedures that draw only lines and so give the view pass
// nothing along an edge.
constexpr uint8_t kProcedureQuapos = 12;
constexpr uint8_t kProcedureSlcons = 19;

bool IsText(const InstTX* inst) { return inst != nullptr && (inst->type == InstBS::kTX || inst->type == InstBS::kTE); }

}  // namespace

S57DrawC::TextItem::~TextItem() {
  // Clones belong to the item; borrowed instructions stay with their list.
  if (owned) delete instruction;
}

void DeleteTextItems(std::vector<S57DrawC::TextItem*>& items) {
  for (S57DrawC::TextItem* item : items) delete item;
  items.clear();
}

S57DrawC& S57DrawC::Instance() {
  static S57DrawC pass;
  return pass;
}

// The base destructor runs only the base Reset, so the text items have to go here.
S57DrawC::~S57DrawC() { DeleteTextItems(textItems); }

void S57DrawC::Reset() {
  // Items may borrow an instruction from an interned list, which the base reset deletes, so they
  // go first.
  DeleteTextItems(textItems);
  S57Draw::Reset();
}

bool S57DrawC::ListHasEdgeOverlay(const InstList* list) {
  if (list == nullptr) return false;
  for (size_t i = 0; i < list->size(); ++i) {
    const InstBS* inst = (*list)[i];
    switch (inst->type) {
      case InstBS::kTX:
      case InstBS::kTE:
      case InstBS::kSY:
      case InstBS::kSYA:
      case InstBS::kSYS: return true;
      case InstBS::kCS: {
        const uint8_t procedure = static_cast<const InstCS*>(inst)->procedure;
        if (procedure != kProcedureSlcons && procedure != kProcedureQuapos) return true;
        break;
      }
      default: break;
    }
  }
  return false;
}

bool S57DrawC::AddEdge(int32_t blockOffset, int32_t blockSize, uint8_t tileOnly, uint8_t reversed, uint8_t priority,
                       const InstList* list, int32_t featureOffset) {
  if (tileOnly != 0 || !ListHasEdgeOverlay(list)) return false;
  return S57Draw::AddEdge(blockOffset, blockSize, 0, reversed, priority, list, featureOffset);
}

bool S57DrawC::AddFeatureEdges(uint8_t geometryType, uint8_t /*tileOnly*/, uint8_t priority, const InstList* list,
                               int32_t featureOffset) {
  // Saves the walk over the record's references when none could be taken.
  if (!ListHasEdgeOverlay(list)) return false;
  return S57Draw::AddFeatureEdges(geometryType, 0, priority, list, featureOffset);
}

void S57DrawC::AddTextItem(int32_t x, int32_t y, int32_t featureOffset, const InstTX* instruction, bool owned,
                           uint8_t priority) {
  auto* item = new (std::nothrow) TextItem(x, y, featureOffset, instruction, owned, priority);
  if (item == nullptr) {
    // Ownership passes with the call, so a caller must not delete the instruction even when the
    // item is lost.
    if (owned) delete instruction;
    return;
  }
  textItems.push_back(item);
}

void S57DrawC::DrawTexts(LabelTarget& target, LabelDeclutter& declutter, const ColorTable* colours) {
  const DisplaySettings& settings = Settings();
  const bool declutterOn = settings.declutterLabels;
  const FeatureTextSource source = TextSource();
  const float pixelSizeMm = DisplayScale();
  int64_t loadedOffset = -1;
  std::string text;
  const size_t n = textItems.size();
  for (size_t i = 0; i < n; ++i) {
    if (Aborted()) return;
    // De-cluttering walks backwards: of three items it takes 2, 1, 0, so the one added last is
    // handled before the others.
    const TextItem& item = *textItems[declutterOn ? n - 1 - i : i];
    if (item.featureOffset < 1 || !IsText(item.instruction)) continue;
    if (item.featureOffset != loadedOffset) {
      // Forgotten before the read, so that after a failure the next item reads its record again
      // instead of relying on this one.
      loadedOffset = -1;
      if (cell == nullptr || !cell->ReadFeature(item.featureOffset, g_cellRecords.feature)) continue;
      loadedOffset = item.featureOffset;
    }
    if (item.instruction->type == InstBS::kTE) {
      TeText(source, static_cast<const InstTE&>(*item.instruction), text);
    } else {
      TxText(source, *item.instruction, text);
    }
    if (text.empty()) continue;
    const InstTX& tx = *item.instruction;
    target.SetStyle(TextInstructionStyle(tx, settings.fontScale, colours));
    const std::u16string wide = ToWide(text);
    const float boxWidthPx = LabelBoxWidthPx(tx, wide, settings.textBoxWidthMm, pixelSizeMm);
    const auto x = float(item.x), y = float(item.y);
    if (declutterOn) {
      DrawLabelDecluttered(target, declutter, RenderRect, x, y, boxWidthPx, wide, LabelKey(text), tx);
    } else {
      target.Draw(x, y, boxWidthPx, wide, tx.hjust, tx.vjust, tx.xoffs, tx.yoffs);
    }
  }
}

}  // namespace Velmar

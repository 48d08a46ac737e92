#pragma once

#include <cstdint>
#include <vector>

#include "chart/s57_draw.h"

namespace Velmar {

class ColorTable;
class VECFile;
class CoverageMask;
class InstTX;
class LabelTarget;
struct LabelDeclutter;

// The chart-view pass: centred symbols, symbols the procedures place and
// every text of a view, drawn over the tiles with the labels de-cluttered
// across the whole view. Of the shared edges it takes only those whose list
// holds a text, a centred symbol or a procedure that places one (never a
// feature's own line). Adds the text items and the coverage mask it reads.
// One process-wide object, used by the thread that renders charts.
class S57DrawC : public S57Draw {
 public:
  // One text to draw at the end of the view: at a pixel, for the feature
  // whose attribute record lies at featureOffset.
  struct TextItem : PooledObject {
    TextItem(int32_t px, int32_t py, int32_t offset, const InstTX* text, bool owns, uint8_t p)
        : x(px), y(py), featureOffset(offset), instruction(text), owned(owns ? 1 : 0), priority(p) {}
    ~TextItem();
    TextItem(const TextItem&) = delete;
    TextItem& operator=(const TextItem&) = delete;

    int32_t x;
    int32_t y;
    int32_t featureOffset;
    const InstTX* instruction;  // a TX or TE; owned when owned is 1
    uint8_t owned;
    uint8_t priority;
  };

  // Returns the pass, built on first use.
  static S57DrawC& Instance();

  ~S57DrawC() override;

  // Deletes the text items, then does the base reset.
  void Reset() override;
  // Refuses tileOnly edges and edges whose list has nothing this pass draws.
  bool AddEdge(int32_t blockOffset, int32_t blockSize, uint8_t tileOnly, uint8_t reversed, uint8_t priority,
               const InstList* list, int32_t featureOffset) override;
  // Checks the list once and records the edges with tileOnly 0.
  bool AddFeatureEdges(uint8_t geometryType, uint8_t tileOnly, uint8_t priority, const InstList* list,
                       int32_t featureOffset) override;

  // True when the list holds a TX, TE, SY, SYA or SYS instruction, or a CS
  // other than SLCONS and QUAPOS.
  static bool ListHasEdgeOverlay(const InstList* list);

  // Appends a text item; one that cannot be allocated is left out (an owned
  // instruction is then deleted).
  void AddTextItem(int32_t x, int32_t y, int32_t featureOffset, const InstTX* instruction, bool owned,
                   uint8_t priority);

  // The last drawing step of a cell: draws the text items through target,
  // de-cluttered against declutter when the settings ask for it, with the
  // colours of the palette table (null: transparent). Loads each item's
  // feature record from the current cell; stops when the abort test fires.
  void DrawTexts(LabelTarget& target, LabelDeclutter& declutter, const ColorTable* colours);

  // What this pass draws for a geometry: points a TX or TE, or a CS LIGHTS
  // or SYMINS; lines and areas a TX, TE, SY, SYA or SYS, or a CS other than
  // SLCONS and QUAPOS.
  static bool HasOverlayInstructions(uint8_t geometryType, const InstList* list);

  // Collects the items of the cell's groups in the world box of the view;
  // nothing without a painter or library. Stops when the abort test fires.
  // REQUIRES: RenderRect, RenderWorldBox and g_drawTransform describe the view.
  void CollectCell(VECFile& cell);
  // Draws and deletes what was collected: centred symbols of areas, lines
  // and edges, point symbols, then every text through labels, de-cluttered
  // against declutter (which lives for the whole render).
  void DrawCollected(LabelTarget& labels, LabelDeclutter& declutter, const ColorTable* colours);

  std::vector<TextItem*> textItems;      // owned
  CoverageMask* coverageMask = nullptr;  // not owned; null when the caller gives none

 private:
  void CollectGroup(const ObjectGroup& group, const LookupEntry& lookup);
  void DrawAreaItems();
  void DrawLineItems();
  void DrawEdgeItems();
  void DrawPointItems();
  void CollectAreaSymbols(const InstList& list, uint8_t priority);
  void CollectAreaFeature(const InstList& list, uint8_t priority, int32_t featureOffset);
  void CollectLineFeature(const ObjectGroup& group, const LookupEntry& lookup, int32_t featureOffset);
  void CollectEdgeItems(const EdgeMark& mark, int32_t& loadedOffset);
  void CollectPointTexts(int32_t x, int32_t y, const DrawItemL& item, int32_t featureOffset);
  bool TextGroupOn(const InstTX& tx) const;
  bool Covered(int32_t x, int32_t y) const;
  void AddSymbolItems(const IntPoint& at, uint8_t priority, const std::vector<uint16_t>& symbols,
                      const std::vector<uint32_t>& rotated);
};

// Deletes the text items (and the instructions they own) and empties the list.
void DeleteTextItems(std::vector<S57DrawC::TextItem*>& items);

}  // namespace Velmar

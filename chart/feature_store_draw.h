#pragma once

#include <cstdint>
#include <string>

#include "chart/render_context.h"

namespace Velmar {

class ColorTable;
class CoverageMask;
class DataSource;
class FeatureCursor;
class FeatureTable;
class FieldList;
class InstList;
class InstTE;
class InstTX;
class LabelTarget;
class PassPainter;
struct DisplaySettings;
struct LabelDeclutter;

// Feature stores (".vde" cells and user layers) drawn with the same S-52
// instructions as the cells: each table carries a style, and rows may carry
// their own in a "VELMAR_STYLE" blob column. What one draw of a store needs;
// nothing is owned. Thread that renders charts.
struct FeatureStoreDraw {
  PassPainter* painter = nullptr;  // null or without a library: nothing is drawn
  const DisplaySettings* settings = nullptr;
  AbortTest abortTest;
  // View pass only.
  LabelTarget* labels = nullptr;
  LabelDeclutter* declutter = nullptr;
  const ColorTable* colours = nullptr;
  const CoverageMask* coverageMask = nullptr;
};

// Tile pass: the symbols, lines and fills of every visible table within the
// query box of RenderRect (widened by how far the style reaches). True when
// any feature was drawn.
bool DrawDataSourceTile(DataSource& store, const FeatureStoreDraw& draw);
// View pass: the texts of every visible table, de-cluttered as the settings
// ask.
void DrawDataSourceView(DataSource& store, const FeatureStoreDraw& draw);

// Whether a style draws a geometry: points need an SY, SYA, SYD, SYS or DP;
// lines an LS, LC or SL; areas an LS, LC, AC, AP or SL.
bool StyleDrawsGeometry(uint8_t geometryType, const InstList& list);
// Whether a style has a TX or TE whose text group is switched on.
bool StyleHasVisibleTexts(const InstList& list, const DisplaySettings& settings);
// Adds the table fields a style reads to query: bit 1 the fields of visible
// texts, bit 2 the rotation fields of SYA and the depth fields of DP. True
// when a field was added or a literal text is visible.
bool CollectStyleFields(const InstList& list, FeatureTable& table, FieldList& query, uint8_t modeBits,
                        const DisplaySettings& settings);
// The text of a TX for the current row: a quoted literal of at least two
// characters shows what lies between the quotes; otherwise the row's field
// of that name (empty when the table has none).
std::string FeatureStoreTxText(const InstTX& tx, const FeatureCursor& cursor);
// The text of a TE for the current row: its format filled with its fields.
std::string FeatureStoreTeText(const InstTE& te, const FeatureCursor& cursor);

}  // namespace Velmar

/*
 * Draws the feature tables of a data source in two passes: the tile pass paints symbols, lines and
 * areas, the view pass only texts. Both settle a style for the table, let a row's own style column
 * replace it, query the rows in a world box and draw them as the cursor delivers them. Line and
 * area geometry goes through the shared g_scratchGeometry, where it is turned into pixels and
 * clipped in place. A row must therefore be finished before the next is loaded, and two threads
 * cannot draw at the same time.
 */
#include "chart/feature_store_draw.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "chart/coverage_mask.h"
#include "chart/cs_table.h"
#include "chart/draw_margin.h"
#include "chart/feature_text.h"
#include "chart/label_target.h"
#include "chart/pass_painter.h"
#include "core/data_source.h"
#include "core/draw_transform.h"
#include "core/feature_cursor.h"
#include "core/feature_geometry.h"
#include "core/feature_table.h"
#include "core/field_list.h"
#include "core/geometry_i.h"
#include "core/planar.h"
#include "core/rect_clip.h"
#include "core/rounding.h"
#include "core/text_util.h"
#include "s52/display_settings.h"
#include "s52/feature_style.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"

namespace Velmar {

namespace {

constexpr const char* kStyleField = "VELMAR_STYLE";

// Without an abort test the drawing runs to its end.
bool Aborted(const FeatureStoreDraw& draw) { return draw.abortTest && draw.abortTest(); }

// A text group that the settings do not list counts as off.
bool TextGroupOn(const InstTX& tx, const DisplaySettings& settings) {
  const auto found = settings.textGroups.find(tx.displayGroup);
  return found != settings.textGroups.end() && found->second;
}

// InstTE derives from InstTX, so an instruction that passes this test may be cast to InstTX.
bool IsText(const InstBS* inst) { return inst->type == InstBS::kTX || inst->type == InstBS::kTE; }

// The scale filter of a table at the current scale and latitude factor.
bool TableShown(const FeatureTable& table) {
  if (table.hidden) return false;
  const double d = CellScaleDenominator;
  // A factor of zero or less is replaced by 1, which leaves the table's limits as they are.
  const double f = CellScaleFactor > 0 ? CellScaleFactor : 1.0;
  // A limit of zero or less is no limit. The slack of one unit absorbs rounding in the product:
  // with scaleMin 50000 and factor 1, a denominator of 50001 is still shown and 50002 is not.
  // scaleMax works the same way downwards, with 9999 shown and 9998 hidden for a limit of 10000.
  if (table.scaleMin > 0) {
    const double s = table.scaleMin * f;
    if (d > s && d - s > 1) return false;
  }
  if (table.scaleMax > 0) {
    const double x = table.scaleMax * f;
    if (d < x && x - d > 1) return false;
  }
  return true;
}

bool HasStyleColumn(FeatureTable& table) {
  FieldList* fields = table.Fields();
  return fields != nullptr && fields->IndexOf(kStyleField) >= 0;
}

// The default styles of the three geometries, built once per draw.
struct DefaultStyles {
  // Index 0 is for points, 1 for lines, 2 for areas: the geometry type less one.
  InstList lists[3];
  explicit DefaultStyles(const PresLib* lib) {
    auto sy = std::make_unique<InstSY>();
    const uint16_t defsym = LookupSymbolIndex(lib, "DEFSYM01");
    // When the library lacks the symbol or a colour, the instruction is still added and keeps its
    // default value.
    if (defsym != 0xFFFF) sy->symbol = defsym;
    lists[0].Append(std::move(sy));
    lists[1].Append(Line(lib, "CHRED"));
    auto ac = std::make_unique<InstAC>();
    const int16_t yellow = LookupColourIndex(lib, "CHYLW");
    if (yellow >= 0) ac->colour = yellow;
    lists[2].Append(std::move(ac));
    lists[2].Append(Line(lib, "CHGRF"));
  }
  static std::unique_ptr<InstBS> Line(const PresLib* lib, const char* colour) {
    auto ls = std::make_unique<InstLS>();
    const int16_t index = LookupColourIndex(lib, colour);
    if (index >= 0) ls->colour = index;
    return ls;
  }
  // Clamped so that no type can index outside the three lists: 0 takes the point style, 9 the area
  // style.
  const InstList& For(uint8_t geometryType) const { return lists[std::clamp<int>(geometryType, 1, 3) - 1]; }
};

// The row's own style when its blob is valid: the length word must leave
// room for what it counts, else the row falls back.
bool ReadRowStyle(const FeatureCursor& cursor, const PresLib* lib, InstList& out) {
  // The bytes travel in a string, which may hold zero bytes, so its size is used and not a
  // terminator. `body` points into this string, so it has to live until ReadInstList is done.
  const std::string blob = cursor.GetText(kStyleField);
  const auto* bytes = reinterpret_cast<const uint8_t*>(blob.data());
  const std::optional<std::span<const uint8_t>> body = StyleBlobBody(std::span<const uint8_t>(bytes, blob.size()));
  if (!body) return false;
  return ReadInstList(out, *body, lib);
}

// Sets `added` only when a field really joins the query and never resets it, so one flag can
// collect the outcome of many calls. Names the table does not have are passed over.
void AddField(FeatureTable& table, FieldList& query, const std::string& name, bool& added) {
  if (name.empty() || query.IndexOf(name) >= 0) return;
  FieldList* fields = table.Fields();
  const int32_t position = fields != nullptr ? fields->IndexOf(name) : -1;
  if (position < 0) return;
  if (query.AddShared(fields->At(position))) added = true;
}

// The length test keeps a lone quote character from serving as both its opening and closing quote.
bool IsQuotedLiteral(const std::string& text) {
  return text.size() >= 2 && text.front() == '\'' && text.back() == '\'';
}

// A quoted name stands for itself, so 'Buoy' with its quotes gives Buoy; another name is read from
// the row.
std::string FieldText(const std::string& name, const FeatureCursor& cursor) {
  if (name.empty()) return {};
  if (IsQuotedLiteral(name)) return name.substr(1, name.size() - 2);
  return cursor.GetText(name);
}

// The shared scratch polygon filled with a row's geometry in pixels.
bool LoadFeatureGeometry(const FeatureGeometry& geometry) {
  if (!geometry.CopyToScratch()) return false;
  return TransformScratchPolygon() && g_scratchGeometry.pointCount > 0;
}

// Clips the scratch polygon (rings or polylines) to a pixel rectangle, in
// place: the clipper writes into the scratch buffer, so it reads a copy.
void ClipScratch(const RectI& rect, bool rings) {
  // Static, hence shared by all calls, like the scratch buffer it copies.
  static GeometryI copy;
  const GeometryI& g = g_scratchGeometry;
  copy.Clear();
  if (!copy.Reserve(g.pointCount, g.partCount)) {
    // Without room for the copy the geometry is emptied, so that nothing unclipped is drawn.
    // Callers have to test pointCount afterwards, which also covers geometry that lies wholly
    // outside.
    g_scratchGeometry.Clear();
    return;
  }
  std::copy(g.points, g.points + g.pointCount, copy.points);
  if (g.partCount > 0) std::copy(g.partSizes, g.partSizes + g.partCount, copy.partSizes);
  copy.pointCount = g.pointCount;
  copy.partCount = g.partCount;
  // The rectangle is state of the shared clipper, so it is set anew before each clip.
  g_polygonClipper.SetClipRect(rect.left, rect.top, rect.right, rect.bottom);
  if (rings) {
    ClipPolygonToRect(copy.points, copy.pointCount, copy.partSizes, copy.partCount);
  } else {
    ClipMultiPolylineToRect(copy.points, copy.pointCount, copy.partSizes, copy.partCount);
  }
}

// Shared edges count as inside.
bool Inside(const RectI& r, const RectI& box) {
  return r.left >= box.left && r.top >= box.top && r.right <= box.right && r.bottom <= box.bottom;
}

// Tile drawing ------------------------------------------------------------

void DrawPointRow(PassPainter& painter, const InstList& style, const FeatureCursor& cursor, IntPoint world) {
  int32_t x = 0, y = 0;
  g_drawTransform.Apply(world.x, world.y, x, y);
  const double rotation = double(RenderRotation) / 100.0;
  for (size_t i = 0; i < style.size(); ++i) {
    const InstBS* inst = style[i];
    switch (inst->type) {
      case InstBS::kSY: painter.DrawSymbol(static_cast<const InstSY*>(inst)->symbol, x, y, 0); break;
      case InstBS::kSYA: {
        const auto& sya = *static_cast<const InstSYA*>(inst);
        const std::string value = cursor.GetText(sya.attribute);
        // The attribute is a bearing on the chart, so the chart's rotation is taken off: a value
        // of 90 with RenderRotation 3000 gives 60. Text that is no number reads as 0.
        painter.DrawSymbolAtBearing(x, y, sya.symbol, std::atof(value.c_str()) - rotation);
        break;
      }
      case InstBS::kSYD: {
        const auto& syd = *static_cast<const InstSYD*>(inst);
        // This rotation comes from the style and is passed on as it is, without the chart's
        // rotation.
        painter.DrawSymbolAtBearing(x, y, syd.symbol, syd.rotation);
        break;
      }
      case InstBS::kSYS:
        for (uint16_t s : static_cast<const InstSYS*>(inst)->symbols) painter.DrawSymbol(s, x, y, 0);
        break;
      case InstBS::kDP: {
        const auto& sndfrm = CurrentConditionalProcedures().sndfrm;
        if (!sndfrm) break;
        std::vector<uint16_t> symbols;
        // The procedure turns the field's number into a list of symbols, which are all drawn at
        // the same pixel.
        sndfrm(false, false, std::atof(cursor.GetText(static_cast<const InstDP*>(inst)->text).c_str()), symbols);
        for (uint16_t s : symbols) painter.DrawSymbol(s, x, y, 0);
        break;
      }
      // Texts in the style are ignored here because the view pass draws them.
      default: break;
    }
  }
}

void DrawLines(PassPainter& painter, const InstList& style, const GeometryI& g) {
  // With no part or one part the points form a single line and partSizes is not read.
  const bool single = g.partCount < 2;
  // Instructions are drawn in list order, so a later line lies over an earlier one. Other types
  // are passed over, which lets an area style with its fills come through here too.
  for (size_t i = 0; i < style.size(); ++i) {
    const InstBS* inst = style[i];
    if (inst->type == InstBS::kLS) {
      const auto& ls = *static_cast<const InstLS*>(inst);
      const float w = LineWidthPx(ls.width, painter.SymbolScale(), painter.PixelSizeMm());
      const Color c = painter.PaletteColour(ls.colour);
      if (single) {
        painter.DrawPolyline(g.points, g.pointCount, ls.pstyle, w, c);
      } else {
        painter.DrawPolylines(g.points, g.partSizes, g.partCount, ls.pstyle, w, c);
      }
    } else if (inst->type == InstBS::kLC) {
      const int32_t index = static_cast<const InstLC*>(inst)->lineStyle;
      if (single) {
        painter.DrawComplexLine(g.points, g.pointCount, index);
      } else {
        painter.DrawComplexLines(g.points, g.partSizes, g.partCount, index);
      }
    } else if (inst->type == InstBS::kSL) {
      const auto& sl = *static_cast<const InstSL*>(inst);
      const float w = LineWidthPx(sl.width, painter.SymbolScale(), painter.PixelSizeMm());
      const Color c = painter.PaletteColour(sl.colour);
      if (single) {
        painter.DrawPolylineCapJoin(w, g.points, g.pointCount, c, sl.cap, sl.join);
      } else {
        painter.DrawPolylinesCapJoin(g.points, g.partSizes, g.partCount, w, c, sl.cap, sl.join);
      }
    }
  }
}

void DrawAreaRow(PassPainter& painter, const InstList& style, bool clip) {
  GeometryI& g = g_scratchGeometry;
  if (clip) {
    // Clipped rings gain edges along the clip rectangle, and DrawLines strokes those as outline
    // too. With RenderRect itself they would show along the tile's border.
    ClipScratch(RenderRectWide, true);
    if (g.pointCount < 1) return;
  }
  for (size_t i = 0; i < style.size(); ++i) {
    const InstBS* inst = style[i];
    if (inst->type == InstBS::kAC) painter.FillArea(g, *static_cast<const InstAC*>(inst));
    if (inst->type == InstBS::kAP) painter.PatternFillArea(g, static_cast<const InstAP*>(inst)->pattern);
  }
  // The lines come after all fills, whatever their place in the list, so a fill cannot cover the
  // outline.
  DrawLines(painter, style, g);
}

// A table's style for the tile pass and the margin its query grows by.
struct TileTableStyle {
  InstList loaded;
  const InstList* style = nullptr;
  bool perRow = false;
  DrawMargin margin;
  FieldList query;
};

void PrepareTileTable(FeatureTable& table, const FeatureStoreDraw& draw, const DefaultStyles& defaults,
                      TileTableStyle& t) {
  PassPainter& painter = *draw.painter;
  t.perRow = HasStyleColumn(table);
  const bool loaded = LoadStyle(table, t.loaded, painter.Library());
  const bool draws = loaded && StyleDrawsGeometry(table.type, t.loaded);
  // The default is used when no style was loaded, or when the loaded one draws nothing and rows
  // cannot bring their own. With a style column, a loaded style that draws nothing is kept, so
  // rows without a style of their own stay unpainted.
  t.style = (!loaded || (!draws && !t.perRow)) ? &defaults.For(table.type) : &t.loaded;
  if (t.perRow) {
    // The margin is needed for the query, before any row style can be read, so the margin of the
    // lights procedure is taken for the whole table. A row style may name any field, so all of
    // them are requested.
    ProcedureMargin(painter, 1, CsCode::kLights, t.margin);
    if (FieldList* fields = table.Fields()) {
      for (int32_t i = 0; i < fields->size(); ++i) t.query.AddShared(fields->At(i));
    }
    return;
  }
  ListMargin(painter, table.type, *t.style, t.margin);
  // Only the symbol fields are collected, as texts are not drawn in this pass. Line and area
  // styles read no field here.
  if (table.type == kTablePoints) CollectStyleFields(*t.style, table, t.query, 2, *draw.settings);
}

bool DrawTileTable(FeatureTable& table, const FeatureStoreDraw& draw, const DefaultStyles& defaults) {
  PassPainter& painter = *draw.painter;
  TileTableStyle t;
  PrepareTileTable(table, draw, defaults, t);
  const RectI box = WidenedWorldBox(RenderRect, t.margin);
  // Boxes that merely touch count as overlapping. The test uses the widened box, so a symbol
  // anchored just outside the tile but reaching into it is not lost.
  if (!(box.left <= table.box.right && table.box.left <= box.right && box.top <= table.box.bottom &&
        table.box.top <= box.bottom)) {
    return false;
  }
  FeatureFilter filter;
  filter.mode = FeatureFilter::kBox;
  filter.box = box;
  // A fixed order makes overlapping features stack the same way in neighbouring tiles.
  filter.orderBy = "ORDER BY VELMAR_ID";
  if (table.type != kTablePoints) filter.minSize = g_drawTransform.tolerance;
  FeatureCursor cursor;
  const bool withFields = t.perRow || table.type == kTablePoints;
  if (!table.Query(filter, cursor, withFields ? &t.query : nullptr, table.type != kTablePoints, true)) return false;
  bool drew = false;
  InstList rowStyle;
  while (cursor.Next()) {
    // Reset for every row, so a row without a usable style falls back to the table's and not to
    // that of the row before.
    const InstList* style = t.style;
    if (t.perRow) {
      FreeInstList(rowStyle);
      // A row style must be readable and draw something for this geometry to be used.
      if (ReadRowStyle(cursor, painter.Library(), rowStyle) && StyleDrawsGeometry(table.type, rowStyle)) {
        style = &rowStyle;
      }
    }
    if (table.type == kTablePoints) {
      IntPoint p;
      if (cursor.GetPoint(p)) {
        DrawPointRow(painter, *style, cursor, p);
        drew = true;
      }
    } else {
      FeatureGeometry geometry;
      RectI bounds;
      const uint8_t wanted = table.type == kTableLines ? FeatureGeometry::kLines : FeatureGeometry::kAreas;
      // The order counts: the scratch polygon is filled only once the row is known to hold the
      // kind of geometry the table promises.
      if (cursor.GetGeometry(geometry) && geometry.kind == wanted && LoadFeatureGeometry(geometry)) {
        if (table.type == kTableLines) {
          DrawLines(painter, *style, g_scratchGeometry);
        } else {
          // An area wholly inside the query box skips the copy and the clip. Unknown bounds are
          // treated as sticking out.
          const bool clip = !cursor.GetBounds(bounds) || !Inside(bounds, box);
          DrawAreaRow(painter, *style, clip);
        }
        drew = true;
      }
    }
    // Tested after a row is drawn, so a row is never left half done; what was painted before the
    // abort still counts in the result.
    if (Aborted(draw)) break;
  }
  return drew;
}

// View drawing ------------------------------------------------------------

void DrawFeatureTexts(const InstList& style, const FeatureCursor& cursor, IntPoint at, const FeatureStoreDraw& draw) {
  // One test at the anchor decides for all texts of the feature, whatever their offsets.
  if (draw.coverageMask != nullptr && draw.coverageMask->IsCovered(at.x, at.y)) return;
  const DisplaySettings& settings = *draw.settings;
  for (size_t i = 0; i < style.size(); ++i) {
    if (!IsText(style[i])) continue;
    const auto& tx = *static_cast<const InstTX*>(style[i]);
    if (!TextGroupOn(tx, settings)) continue;
    const std::string text = tx.type == InstBS::kTE ? FeatureStoreTeText(static_cast<const InstTE&>(tx), cursor)
                                                    : FeatureStoreTxText(tx, cursor);
    if (text.empty()) continue;
    // The drawing calls below take no font or colour, so the style has to be set before them for
    // each text.
    draw.labels->SetStyle(TextInstructionStyle(tx, settings.fontScale, draw.colours));
    const std::u16string wide = ToWide(text);
    const float box = LabelBoxWidthPx(tx, wide, settings.textBoxWidthMm, draw.painter->PixelSizeMm());
    if (settings.declutterLabels) {
      DrawLabelDecluttered(*draw.labels, *draw.declutter, RenderRect, float(at.x), float(at.y), box, wide,
                           LabelKey(text), tx);
    } else {
      draw.labels->Draw(float(at.x), float(at.y), box, wide, tx.hjust, tx.vjust, tx.xoffs, tx.yoffs);
    }
  }
}

int32_t LargerSide(const RectI& r) { return std::max(r.right - r.left, r.bottom - r.top); }

// Finds where a row's texts go: a point at its position, a line at the middle of each long part,
// an area at its label point. minPx is the least size in pixels; a line or area that does not
// reach it gets no text.
void ViewRow(FeatureTable& table, const InstList& style, const FeatureCursor& cursor, float minPx,
             const FeatureStoreDraw& draw) {
  if (table.type == kTablePoints) {
    IntPoint p;
    if (!cursor.GetPoint(p)) return;
    IntPoint px;
    g_drawTransform.Apply(p.x, p.y, px.x, px.y);
    DrawFeatureTexts(style, cursor, px, draw);
    return;
  }
  FeatureGeometry geometry;
  const uint8_t wanted = table.type == kTableLines ? FeatureGeometry::kLines : FeatureGeometry::kAreas;
  if (!cursor.GetGeometry(geometry) || geometry.kind != wanted || !LoadFeatureGeometry(geometry)) return;
  GeometryI& g = g_scratchGeometry;
  RectI bounds;
  // With clipOutlinesFirst the anchors are computed from the part within RenderRect, so a large
  // feature can be labelled where it is seen. Rows wholly inside the view need no clip.
  if (draw.settings->clipOutlinesFirst && (!cursor.GetBounds(bounds) || !Inside(bounds, RenderWorldBox))) {
    ClipScratch(RenderRect, table.type != kTableLines);
  }
  // Clipping may have removed everything, and the box below starts from point 0.
  if (g.pointCount < 1) return;
  if (table.type == kTableLines) {
    std::vector<PointSpan> spans;
    // A line of three parts can get its texts up to three times, once for each span collected
    // here.
    CollectLongParts(g, minPx, spans);
    for (const PointSpan& s : spans) DrawFeatureTexts(style, cursor, PolylineMidpoint(s.first, s.count), draw);
    return;
  }
  RectI pixelBox{g.points[0].x, g.points[0].y, g.points[0].x, g.points[0].y};
  for (int32_t i = 1; i < g.pointCount; ++i) {
    pixelBox.left = std::min(pixelBox.left, g.points[i].x);
    pixelBox.top = std::min(pixelBox.top, g.points[i].y);
    pixelBox.right = std::max(pixelBox.right, g.points[i].x);
    pixelBox.bottom = std::max(pixelBox.bottom, g.points[i].y);
  }
  // This plain box test spares small areas the label point search. A size equal to minPx is still
  // too small.
  if (!(float(LargerSide(pixelBox)) > minPx)) return;
  IntPoint anchor;
  RectI labelBox;
  g.LabelPoint(anchor, labelBox);
  // The box that LabelPoint returns is tested as well, so an area large enough overall can still
  // go without text.
  if (!(float(LargerSide(labelBox)) > minPx)) return;
  DrawFeatureTexts(style, cursor, anchor, draw);
}

void ViewTable(FeatureTable& table, const FeatureStoreDraw& draw, float minPx) {
  const DisplaySettings& settings = *draw.settings;
  const bool perRow = HasStyleColumn(table);
  InstList style;
  const bool loaded = LoadStyle(table, style, draw.painter->Library());
  const bool tableTexts = loaded && StyleHasVisibleTexts(style, settings);
  // A table without visible texts is still walked when its rows may bring styles with texts.
  if (!tableTexts && !perRow) return;
  FieldList query;
  if (perRow) {
    if (FieldList* fields = table.Fields()) {
      for (int32_t i = 0; i < fields->size(); ++i) query.AddShared(fields->At(i));
    }
  } else if (!CollectStyleFields(style, table, query, 1, settings)) {
    return;
  }
  // Must come before the count is read, or a stale zero would hide the table.
  if (table.statsStale) table.RefreshStats();
  if (table.count <= 0) return;
  const double unitsPerPx = g_drawTransform.cmPerPixel;
  FeatureFilter filter;
  filter.mode = FeatureFilter::kBox;
  filter.box = RenderWorldBox;
  // Without decluttering, higher ids are drawn last and lie on top. With it the order turns round,
  // so the row that would lie on top is offered its place first.
  filter.orderBy = settings.declutterLabels ? "ORDER BY VELMAR_ID DESC" : "ORDER BY VELMAR_ID";
  // A coarse filter in world units ahead of the pixel tests in ViewRow. With minPx 40 and 10 units
  // per pixel, lines get a minimum of 100 and areas 400.
  if (table.type == kTableLines) filter.minSize = RoundHalfAwayI32(minPx * 0.25 * unitsPerPx);
  if (table.type == kTableAreas) filter.minSize = RoundHalfAwayI32(minPx * unitsPerPx);
  FeatureCursor cursor;
  if (!table.Query(filter, cursor, &query, table.type != kTablePoints, true)) return;
  InstList rowStyle;
  while (cursor.Next()) {
    const InstList* use = tableTexts ? &style : nullptr;
    if (perRow) {
      FreeInstList(rowStyle);
      if (ReadRowStyle(cursor, draw.painter->Library(), rowStyle)) {
        // A readable row style replaces the table's even when it shows no text, and then the row
        // gets none. Only an unreadable one falls back to the table's texts. The tile pass
        // differs: there a row style that draws nothing falls back too.
        use = StyleHasVisibleTexts(rowStyle, settings) ? &rowStyle : nullptr;
      }
    }
    if (use != nullptr) ViewRow(table, *use, cursor, minPx, draw);
    if (Aborted(draw)) break;
  }
}

bool Ready(const FeatureStoreDraw& draw) {
  return draw.painter != nullptr && draw.painter->Library() != nullptr && draw.settings != nullptr;
}

}  // namespace

// Texts do not count as drawing. For areas the line instructions count as well as the fills, since
// they draw the outline.
bool StyleDrawsGeometry(uint8_t geometryType, const InstList& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    const uint8_t t = list[i]->type;
    if (geometryType == 1 &&
        (t == InstBS::kSY || t == InstBS::kSYA || t == InstBS::kSYD || t == InstBS::kSYS || t == InstBS::kDP)) {
      return true;
    }
    if (geometryType == 2 && (t == InstBS::kLS || t == InstBS::kLC || t == InstBS::kSL)) return true;
    if (geometryType == 3 &&
        (t == InstBS::kLS || t == InstBS::kLC || t == InstBS::kAC || t == InstBS::kAP || t == InstBS::kSL)) {
      return true;
    }
  }
  return false;
}

bool StyleHasVisibleTexts(const InstList& list, const DisplaySettings& settings) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (IsText(list[i]) && TextGroupOn(*static_cast<const InstTX*>(list[i]), settings)) return true;
  }
  return false;
}

// modeBits chooses what to collect: 1 the fields of visible texts, 2 those of symbols, 3 both.
// True means there is something to show, a quoted literal or a newly added field, and not that the
// query has grown.
bool CollectStyleFields(const InstList& list, FeatureTable& table, FieldList& query, uint8_t modeBits,
                        const DisplaySettings& settings) {
  bool added = false;
  for (size_t i = 0; i < list.size(); ++i) {
    const InstBS* inst = list[i];
    if ((modeBits & 1) != 0 && IsText(inst)) {
      const auto& tx = *static_cast<const InstTX*>(inst);
      if (!TextGroupOn(tx, settings)) continue;
      // A literal needs no field but still gives text, so it counts even though the query gains
      // nothing.
      if (IsQuotedLiteral(tx.text) && tx.type == InstBS::kTX) added = true;
      if (tx.type == InstBS::kTX) AddField(table, query, tx.text, added);
      if (tx.type == InstBS::kTE) {
        for (const std::string& name : static_cast<const InstTE&>(tx).attributes) {
          if (IsQuotedLiteral(name)) added = true;
          AddField(table, query, name, added);
        }
      }
    }
    if ((modeBits & 2) != 0) {
      // These fields hold the bearing of a turned symbol and the number that DrawPointRow makes
      // symbols from.
      if (inst->type == InstBS::kSYA) AddField(table, query, static_cast<const InstSYA*>(inst)->attribute, added);
      if (inst->type == InstBS::kDP) AddField(table, query, static_cast<const InstDP*>(inst)->text, added);
    }
  }
  return added;
}

std::string FeatureStoreTxText(const InstTX& tx, const FeatureCursor& cursor) { return FieldText(tx.text, cursor); }

std::string FeatureStoreTeText(const InstTE& te, const FeatureCursor& cursor) {
  std::vector<std::string> values;
  values.reserve(te.attributes.size());
  // Each attribute gives exactly one value, empty if need be, so the values keep the positions the
  // format text relies on.
  for (const std::string& name : te.attributes) values.push_back(FieldText(name, cursor));
  std::string out;
  FormatTeText(te.text, values, out);
  return out;
}

bool DrawDataSourceTile(DataSource& store, const FeatureStoreDraw& draw) {
  if (!Ready(draw)) return false;
  // Built once ahead of the loop, since a table's prepared style may point into it.
  const DefaultStyles defaults(draw.painter->Library());
  bool drew = false;
  for (const auto& table : store.tables()) {
    // Skips tables without geometry, geometry types beyond areas, and tables hidden at this scale.
    if (!IsGeometryTableType(table->type) || table->type > kTableAreas || !TableShown(*table)) continue;
    if (DrawTileTable(*table, draw, defaults)) drew = true;
    if (Aborted(draw)) break;
  }
  return drew;
}

void DrawDataSourceView(DataSource& store, const FeatureStoreDraw& draw) {
  if (!Ready(draw) || draw.labels == nullptr || draw.declutter == nullptr) return;
  // A pixel size that is not positive is replaced by 0.2 mm, which also keeps the division below
  // from failing. With centredItemMinMm 6 that gives minPx 30.
  const float pixelSize = draw.painter->PixelSizeMm() > 0 ? draw.painter->PixelSizeMm() : 0.2f;
  const float minPx = draw.settings->centredItemMinMm / pixelSize;
  const auto& tables = store.tables();
  const bool reverse = draw.settings->declutterLabels;
  for (size_t i = 0; i < tables.size(); ++i) {
    // Decluttering reverses the tables just as ViewTable reverses the rows: of three tables, i = 0
    // takes index 2. The topmost table thus places its labels first.
    FeatureTable& table = *tables[reverse ? tables.size() - 1 - i : i];
    if (!IsGeometryTableType(table.type) || table.type > kTableAreas || !TableShown(table)) continue;
    ViewTable(table, draw, minPx);
    if (Aborted(draw)) break;
  }
}

}  // namespace Velmar

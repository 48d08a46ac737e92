#pragma once

#include <cstdint>
#include <vector>

#include "chart/draw_margin.h"
#include "chart/s57_draw.h"

namespace Velmar {

class InstDIR;
class InstSYA;
class VECFile;

// The tile pass: draws fills, lines, point symbols and soundings into square
// tiles. Of the shared edges it takes every edge of a feature's own line
// (tileOnly 1), and other edges only when their list holds a line (LS, LC)
// or a procedure (CS). Queries are widened by how far each lookup's
// instructions reach, so a symbol anchored outside the tile that reaches
// into it is drawn. One process-wide object, used by the thread that
// renders charts.
//
// Per tile the caller sets RenderRect (0, 0, d, d), RenderRectWide,
// g_drawTransform, RenderWorldBox, the painter (with its clip) and
// soundingBounds; then per cell CollectCell, DrawCollected and Reset.
class S57DrawT : public S57Draw {
 public:
  // Returns the pass, built on first use.
  static S57DrawT& Instance();

  bool AddEdge(int32_t blockOffset, int32_t blockSize, uint8_t tileOnly, uint8_t reversed, uint8_t priority,
               const InstList* list, int32_t featureOffset) override;
  bool AddFeatureEdges(uint8_t geometryType, uint8_t tileOnly, uint8_t priority, const InstList* list,
                       int32_t featureOffset) override;

  // True when the list holds an LS, LC or CS instruction.
  static bool ListDrawsLines(const InstList* list);
  // What this pass draws for a geometry: points an SY, SYA or CS; lines an
  // LS, LC or CS; areas an LS, LC, AC or AP, or a CS other than RESTRN.
  static bool HasTileInstructions(uint8_t geometryType, const InstList* list);

  // Collects the items of the cell's groups; nothing without a painter or
  // library. Stops when the abort test fires.
  void CollectCell(VECFile& cell);
  // Draws and deletes what was collected: areas, lines, shared edges, then
  // points and soundings.
  void DrawCollected();

  // The bounds of a sounding about its position (SoundingMargin).
  DrawMargin soundingBounds;

 private:
  void CollectGroup(const ObjectGroup& group, const LookupEntry& lookup);
  void CollectDangerGroup(const ObjectGroup& group, const LookupEntry& lookup, uint8_t procedure);
  void CollectObstructionPoint(const ObjectGroup& group, const LookupEntry& lookup, uint8_t procedure,
                               const RectI& box);

  void DrawAreaItems();
  void DrawLineItems();
  void DrawEdges();
  void DrawPointItems();
  void FillAreaItem(const DrawItemA& item);
  void DrawAreaGroup(const DrawItemL& item);
  void DrawAreaFeature(const InstList& list, uint8_t priority, int32_t featureOffset);
  void DrawLineGroup(const DrawItemL& item);
  void DrawLineFeature(const ObjectGroup& group, const LookupEntry& lookup, int32_t featureOffset);
  void DrawEdge(const EdgeMark& mark);
  int32_t EdgePixels(const EdgeMark& mark);
  bool Reaches(const RectI& boundsPx) const;
  void DrawPointGroup(const DrawItemL& item);
  void DrawPointFeature(int32_t x, int32_t y, const DrawItemL& item, int32_t featureOffset, uint8_t pointFlags);
  void DrawPointList(int32_t x, int32_t y, const InstList& list, int32_t objectClass, bool& loaded,
                     int32_t featureOffset);
  void DrawRotated(int32_t x, int32_t y, const InstSYA& sya, double rotationDeg, bool& loaded, int32_t featureOffset);
  void DrawDirection(int32_t x, int32_t y, const InstDIR& dir);
  void DrawSoundings(const DrawItemL& item, const RectI& box);
  void DrawListSymbols(int32_t x, int32_t y, const InstList& list);
  bool BuildOutline();

  RectI queryBox_;
  std::vector<IntPoint> pixels_;  // an edge in pixels
  bool outlineBuilt_ = false;
  bool outlineOk_ = false;
};

// Multiplies the 2x3 affine transform (m11, m12, dx, m21, m22, dy) on the
// right by the rotation by angleDeg about (cx, cy).
void RotateTransformAbout(float transform[6], double angleDeg, float cx, float cy);

}  // namespace Velmar

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cloud/focused_ships.h"
#include "core/geo_types.h"
#include "core/geometry_i.h"
#include "core/rect_clip.h"
#include "layers/area_feature_set.h"
#include "layers/layer_conventions.h"
#include "layers/sounding_settings.h"
#include "nav/plan_document.h"
#include "s52/color.h"
#include "view/tracking_layer.h"

namespace Velmar {

class OverlaySink;
class TargetRegistry;
struct ChartViewParams;

inline constexpr int32_t kShipLayerTypeId = 100007;
// Above this scale denominator only dots of the compact records are drawn;
// above the large-scale limit only triangles.
inline constexpr double kShipOverviewScale = 1000000;
inline constexpr double kShipLargeScale = 500000;
inline constexpr double kShipLabelScale = 50000;
inline constexpr double kShipTrackDotScale = 100000;
inline constexpr size_t kMaxShipLabels = 1000;

// The picked target as the pass met it, for the shallow-water check after the
// loops. Dimensions in decimetres, heading in hundredths of a degree (the
// course stands in for a missing heading), draught in millimetres.
struct PickedTargetSnapshot {
  bool valid = false;
  double lonDeg = 0, latDeg = 0;
  double xM = 0, yM = 0;
  uint16_t lengthDm = 0, widthDm = 0, toPortDm = 0, toSternDm = 0, headingCentiDeg = 0, draughtMm = 0;
};

// What the layer needs of the pilotage-plan document, taken once per pass:
// its default colour and, per planned MMSI, the last non-empty Chinese ship
// name ("nameZH") of its plans.
struct ShipPlanIndex {
  Color defaultColour;
  std::unordered_set<uint32_t> mmsis;
  std::unordered_map<uint32_t, std::string> chineseNames;
};
ShipPlanIndex MakeShipPlanIndex(const PlanDocument& doc);

// Returns a colour stored as four bytes red, green, blue, alpha from the
// lowest byte up (plan and focused-ship group colours).
Color ColourFromRgbaBytes(uint32_t value);

// The colours of one pass: the palette's literal target and text colours
// and the "DNGHL" and "SYTRK" tokens.
struct ShipColours {
  uint8_t palette = 0;
  Color target, text, danger, track;
};
ShipColours ShipPaletteColours(uint8_t palette, const Color& danger, const Color& track);

// The other-ship display settings a pass reads once.
struct ShipSettingsCopy {
  bool headLine = true, vecLine = true, pastTrack = true, hideTugVectors = true, aisDockMode = false;
  int32_t vectorPeriodS = 360, deleteTimeS = 1200;
  uint8_t labelType = 1;  // 0 none, 1 name, 2 call sign
};
ShipSettingsCopy ReadShipSettings();

// Where the layer copies the focused ships from at every pass: the program's
// focused-ship set unless a tool installed another source (empty restores it).
// REQUIRES: set before the render thread starts.
void SetFocusedShipSource(std::function<FocusedShipMap()> source);

// The label texts of the targets as last laid out, kept from pass to pass:
// each target's text, its wide form and its measured size, until the text or
// the label size changes. Entries of targets not labelled for a while go.
struct ShipLabelCache {
  struct Entry {
    std::string text;
    std::u16string wide;
    int32_t widthPx = -1, heightPx = 0;  // -1: not measured yet
    uint64_t pass = 0;                   // the last pass that labelled the target
  };
  std::unordered_map<uint32_t, Entry> entries;  // by MMSI
  float points = 0, pixelSizeMm = 0;            // the label size the entries were measured at
  uint64_t pass = 0;
};

// One drawing of the targets, with everything it reads made explicit.
struct ShipPass {
  const ChartViewParams* view = nullptr;  // not owned
  LayerMetrics metrics;
  OverlaySink* sink = nullptr;        // not owned
  PolygonClipper* clipper = nullptr;  // not owned; clips symbols crossing the viewport
  ShipColours colours;
  ShipSettingsCopy settings;
  int64_t nowS = 0;                         // the navigation clock (playback clock while playing back)
  double scaleDenominator = 0;              // of the view at the world origin
  const ShipPlanIndex* plans = nullptr;     // may be null: no plans
  const FocusedShipMap* focused = nullptr;  // may be null: no focused ships
  std::function<bool()> aborted;            // polled before each target and label; empty: never
  ShipLabelCache* labelCache = nullptr;     // may be null: texts converted and measured every pass
};

// What the target loops found: the picked symbol's box (all zero: none), the
// picked target and whether docking distances are waiting to be drawn.
struct ShipPassResult {
  RectI selection{};
  PickedTargetSnapshot picked;
  bool docking = false;
  size_t labelsDrawn = 0;
};

// Returns the fill alpha of a target last reported at timeS: 160 for a time
// of 0 or less or not before now, 0 once "DeleteTime" has passed (or it is
// 0), in between falling linearly, rounded half away from zero.
uint8_t TargetFillAlpha(int64_t timeS, int64_t nowS, int32_t deleteTimeS);

// The medium-scale triangles (1:500 000 < scale <= 1:1 000 000) or the
// large-scale symbols with tracks, vectors and labels, then the brackets of
// the picked target. Targets within 500 m of the viewport are visited; the
// registry mutex is held only while one target is copied.
// REQUIRES: the registry mutex is not held.
void DrawShipTargets(TargetRegistry& registry, const ShipPass& pass, ShipPassResult& result);

// The overview above 1:1 000 000: one dot a pixel for the compact records
// (plain, planned and focused ships each in their colour) and brackets round
// the picked one.
void DrawShipOverview(TargetRegistry& registry, const ShipPass& pass);

// The overview above 1:1 000 000, else the target loops.
void DrawShips(TargetRegistry& registry, const ShipPass& pass, ShipPassResult& result);

// Four three-point corners in "DNGHL" round a screen rectangle.
void DrawSelectionBrackets(OverlaySink& sink, const RectI& selection, const LayerMetrics& m, const Color& colour);

// Shallow water -------------------------------------------------------------

// Returns the hull quadrilateral grown by rangeM on every side, in integer
// world centimetres (rounded half away from zero, clamped to 32 bits).
std::array<IntPoint, 4> ShipOutlineToGrid(double lonDeg, double latDeg, double lengthM, double widthM, double toPortM,
                                          double toSternM, double headingDeg, double rangeM);

// Appends the soundings of the set at most depthLimitM deep that lie strictly
// inside the outline and can be seen from the ship's position (xM, yM)
// without crossing an edge of the set.
void FindHazardPoints(const std::array<IntPoint, 4>& outline, const AreaFeatureSet& set, double xM, double yM,
                      double depthLimitM, std::vector<IntPoint>& out);

// Keeps the slot's feature set current: kept while the ship stays within
// 500 m in the same chart cell, rebuilt otherwise, dropped without a cell or
// a valid position.
void UpdateAreaCache(std::unique_ptr<AreaFeatureSet>& slot, double lonDeg, double latDeg, double xM, double yM);

// Filled circles of 0.8 mm at the world-centimetre points.
void DrawPointMarks(const std::vector<IntPoint>& pointsCm, const ChartViewParams& view, OverlaySink& sink,
                    const LayerMetrics& m, const Color& colour);

// A ship the shallow-water check measures: position, dimensions (dm),
// heading (hundredths of a degree) and draught (mm).
struct ShallowShip {
  double lonDeg = 0, latDeg = 0, xM = 0, yM = 0;
  uint16_t lengthDm = 0, widthDm = 0, toPortDm = 0, toSternDm = 0, headingCentiDeg = 0, draughtMm = 0;
  // True with a valid position and a hull that holds its antenna.
  bool Usable() const;
};

// Runs one check: refreshes the cache and writes the hazards of the ship with
// the settings (draught plus margin, hull widened by the range). Frees the
// cache when the check is off or the ship unusable.
void RunShallowCheck(std::unique_ptr<AreaFeatureSet>& cache, const ShallowShip* ship,
                     const SoundingCheckSettings& settings, std::vector<IntPoint>& hazards);

// The hazard marks' colour: own ship red, picked target green, at alpha 80,
// bright by day, dimmer at dusk and at night.
Color HazardColour(bool own, uint8_t palette);

// Reads the own ship for its shallow-water check; false when its data do not
// come from AIS or its position is unknown.
// REQUIRES: the own-ship mutex is not held.
bool ReadOwnShallowShip(ShallowShip& ship);

// Loads the berth data of the cell under the own ship, for its docking
// display. REQUIRES: the own-ship mutex is not held.
void PreloadOwnBerths();

// The render thread's state of the layer, kept from pass to pass.
struct ShipLayerState {
  FocusedShipMap focused;
  ShipLabelCache labels;
  PickedTargetSnapshot picked;
  std::unique_ptr<AreaFeatureSet> ownArea, targetArea;
  std::vector<IntPoint> ownHazards, targetHazards;  // world centimetres, of the last pass
};

// Every AIS target over the chart, drawn into the chart image by the render
// thread: dots, triangles or true-scale hulls by scale, coloured by danger,
// plan and focus group, faded by age; the shallow-water marks of the own ship
// and the picked target; the picked target's docking distances.
class ShipLayer : public HidableLayer {
 public:
  ShipLayer() : clipper_(clipped_) {}
  void Draw(Canvas* canvas, Chart* chart, Chart* view) override;
  int32_t TypeId() const override { return kShipLayerTypeId; }

  // The state of the last pass. REQUIRES: the render thread, or the render
  // thread stopped.
  const ShipLayerState& state() const { return state_; }
  // Frees what the passes keep between paints: the shallow-check feature
  // sets, the last pass's records and the clip buffer; the next pass
  // rebuilds them. REQUIRES: the render thread held (the shutdown does).
  void FreeCaches();

 private:
  ShipLayerState state_;
  GeometryI clipped_;
  PolygonClipper clipper_;
};

}  // namespace Velmar

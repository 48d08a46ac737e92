#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "s52/named_color.h"

namespace Velmar {

// The global chart display settings that every drawing pass reads: the S-52
// mariner settings, scales and a few drawing switches. The render thread reads
// the record without a lock, so it is written only inside a display-settings
// change (RunDisplaySettingsChange, core/engine_state.h), which the chart-view
// subsystem runs with the render thread paused. The setters below check their
// condition first and request no change when it does not hold; each returns
// true when it ran a change.
// REQUIRES (setters): the UI thread.
struct DisplaySettings {
  bool twoShades = false;            // two-shade depth areas
  double safetyDepth = 10;           // metres
  double shallowContour = 5;         // metres
  double safetyContour = 10;         // metres
  double deepContour = 20;           // metres
  bool shallowPattern = false;       // shallow areas also get the shallow-water pattern
  bool shallowWaterDangers = false;  // dangers in shallow water count as isolated
  uint8_t displayCategory = 2;       // S-52 display category 1 .. 3
  uint8_t palette = 0;               // colour table id: 0 day, 1 dusk, 2 night
  bool simplifiedPoints = true;      // simplified point symbols, not paper-chart ones
  bool symbolizedBoundaries = true;
  bool useNationalText = true;  // feature texts prefer the national attributes
  bool dateTestOff = false;     // skip the date test of dated features
  int64_t displayDate = -1;     // seconds since 1970 UTC; negative: now
  bool declutterSoundings = true;
  bool declutterLabels = true;
  float symbolScale = 1.0f;           // scale of S-52 symbols
  float fontScale = 1.0f;             // scale of chart and layer texts
  std::map<int, bool> textGroups;     // S-52 text groups switched on or off
  std::map<int, bool> viewingGroups;  // S-52 viewing groups switched on or off
  bool isolatedDangersAtAllScales = false;
  float centredItemMinMm = 15;  // least on-screen size for centred items
  bool clipOutlinesFirst = false;
  NamedColor backgroundColor;  // "NODTA": clears chart images and tiles
  // SCAMIN overrides: key = object class code (low 32 bits) | primitive << 32
  // (1 point, 2 line, 3 area); value = SCAMIN.
  std::map<int64_t, int32_t> cellIndexOverrides;
  std::set<std::string> hiddenCells;  // cell names never drawn
  float textBoxWidthMm = 50;          // width of the box long texts wrap in

  // Writes `count` consecutive group keys from `first` on to one value,
  // inserting missing keys.
  static void SetGroupRange(std::map<int, bool>& groups, int first, int count, bool on);

  // displayCategory, when c differs.
  static bool SetCategory(uint8_t c);
  // textGroups[11], always (the caches clear and the charts redraw even when
  // the value is unchanged).
  static bool SetImportantText(bool on);
  // textGroups 21, 23 .. 29, 31 and 50, always.
  static bool SetOtherText(bool on);
};

// Returns the one global instance.
DisplaySettings& GlobalDisplaySettings();

// Builds the global record: fields as declared, the group switches and the
// background colour "NODTA". Runs during static initialisation, before any
// changer or render thread exists, so its writes are applied directly; it
// touches only function-local statics.
void InitDisplaySettings();

// textGroups[23], always.
bool SetShowLightDescriptions(bool on);
// Fields twoShades .. deepContour: one change per differing value, in field
// order; a bool differs when unequal, a depth when off by more than 1e-6.
// Returns the number of changes run.
int SetDepthSettings(bool twoShades, double safetyDepth, double shallowContour, double safetyContour,
                     double deepContour);
// simplifiedPoints, then symbolizedBoundaries, each when it differs.
int SetSymbolStyle(bool simplified, bool symbolized);
// symbolScale (and the global painter's symbol scale, dash metrics and
// caches) when s lies within 0.1 .. 5 and differs by more than 1e-6.
bool SetSymbolScale(float s);
// fontScale when s lies within 0.1 .. 5 and differs by more than 1e-6.
bool SetFontScale(float s);
// palette (and the global painter's colour table) when p differs.
bool SetChartPalette(uint8_t p);
// hiddenCells replaced by a copy when the sets differ.
bool SetHiddenCells(const std::set<std::string>& cells);
// cellIndexOverrides replaced by a copy unless `overrides` is the record's own
// map; then closeCells runs inside the same change so that open cells are
// read again with the new table (the chart-cell subsystem passes its
// close-all).
bool SetCellIndexOverrides(const std::map<int64_t, int32_t>& overrides, const std::function<void()>& closeCells = {});

// The pixel-size change is core's SetDisplayScale (core/engine_state.h); this
// brings the global painter's pixel size and the default label painter's
// scale to the new size. Installed as the pixel-size follower at start.
void ApplyPixelSizeToPainters(float mmPerPixel);

}  // namespace Velmar

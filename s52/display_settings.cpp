/*
 * Keeps the single global settings record and the functions that change it. A setter builds a
 * small write function and hands it to Change, which runs it on the record through
 * RunDisplaySettingsChange. Several setters first compare the new value with the record and return
 * without a change when nothing differs, while the text-group setters write regardless. Changes of
 * symbol scale, palette and pixel size are also carried to the global painter, whose cached
 * drawing depends on them. A static initialiser fills the record and registers the pixel-size
 * follower.
 */
#include "s52/display_settings.h"

#include <cmath>

#include "core/engine_state.h"
#include "s52/label_painter.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"

namespace Velmar {

namespace {

constexpr int kOtherTextGroups[] = {21, 23, 24, 25, 26, 27, 28, 29, 31, 50};

// Depths closer than the tolerance count as equal, so 10 and 10.0000001 cause no change. A NaN
// compares false and is ignored as well.
bool DepthDiffers(double a, double b) { return std::fabs(a - b) > 1e-6; }

// Both limits are allowed. A NaN fails the range test, so it never reaches the record.
bool ScaleAcceptable(float s, float current) { return s >= 0.1f && s <= 5.0f && std::fabs(s - current) > 1e-6f; }

void WriteOtherText(DisplaySettings& s, bool on) {
  for (int group : kOtherTextGroups) DisplaySettings::SetGroupRange(s.textGroups, group, 1, on);
}

// Runs one change whose setter writes the global record.
bool Change(const std::function<void(DisplaySettings&)>& write) {
  // The write function is captured by reference and lives only as long as this call, so the change
  // has to run before RunDisplaySettingsChange returns.
  RunDisplaySettingsChange([&write] { write(GlobalDisplaySettings()); });
  // The constant true lets setters return the result directly and lets the multi-field setters add
  // it up as 1.
  return true;
}

// Without a painter the scale stays in the record alone. An unchanged scale returns early and
// keeps the caches.
void ApplySymbolScaleToPainter(float s) {
  S52Painter* painter = GlobalSymbolPainter();
  if (!painter || std::fabs(painter->symbolScale - s) <= 1e-6f) return;
  painter->symbolScale = s;
  // Must follow the assignment, since the dash metrics are brought up to date for the new scale.
  painter->UpdateDashMetrics();
  painter->ClearCaches();
}

// Built during static initialisation; see InitDisplaySettings.
[[maybe_unused]] const bool g_initialised = [] {
  InitDisplaySettings();
  SetDisplayScaleFollower(ApplyPixelSizeToPainters);
  return true;
}();

}  // namespace

DisplaySettings& GlobalDisplaySettings() {
  // A function-local static is built on first use, so static initialisers can call this whatever
  // order they run in.
  static DisplaySettings settings;
  return settings;
}

void DisplaySettings::SetGroupRange(std::map<int, bool>& groups, int first, int count, bool on) {
  // A count of 1 writes just the key `first`; a count of 0 or less writes nothing.
  for (int i = 0; i < count; ++i) groups.insert_or_assign(first + i, on);
}

bool DisplaySettings::SetCategory(uint8_t c) {
  if (GlobalDisplaySettings().displayCategory == c) return false;
  return Change([c](DisplaySettings& s) { s.displayCategory = c; });
}

bool DisplaySettings::SetImportantText(bool on) {
  return Change([on](DisplaySettings& s) { SetGroupRange(s.textGroups, 11, 1, on); });
}

// Group 23 is among these, so this call also overwrites what SetShowLightDescriptions last set.
bool DisplaySettings::SetOtherText(bool on) {
  return Change([on](DisplaySettings& s) { WriteOtherText(s, on); });
}

void InitDisplaySettings() {
  DisplaySettings& s = GlobalDisplaySettings();
  // Starting from a fresh record empties the group maps, overrides and hidden cells, so a repeated
  // call resets instead of merging.
  s = DisplaySettings();
  DisplaySettings::SetGroupRange(s.textGroups, 71, 1, true);
  DisplaySettings::SetGroupRange(s.textGroups, 11, 1, true);
  WriteOtherText(s, true);
  DisplaySettings::SetGroupRange(s.viewingGroups, 33021, 1, true);
  DisplaySettings::SetGroupRange(s.viewingGroups, 31011, 1, true);
  DisplaySettings::SetGroupRange(s.viewingGroups, 31010, 1, false);
  s.backgroundColor = NamedColor::ByName("NODTA");
}

bool SetShowLightDescriptions(bool on) {
  return Change([on](DisplaySettings& s) { DisplaySettings::SetGroupRange(s.textGroups, 23, 1, on); });
}

int SetDepthSettings(bool twoShades, double safetyDepth, double shallowContour, double safetyContour,
                     double deepContour) {
  // A reference to the live record, not a snapshot. Each field is compared once, before its own
  // write, so earlier changes do not disturb later tests.
  const DisplaySettings& s = GlobalDisplaySettings();
  int changes = 0;
  if (s.twoShades != twoShades) changes += Change([=](DisplaySettings& d) { d.twoShades = twoShades; });
  if (DepthDiffers(s.safetyDepth, safetyDepth)) {
    changes += Change([=](DisplaySettings& d) { d.safetyDepth = safetyDepth; });
  }
  if (DepthDiffers(s.shallowContour, shallowContour)) {
    changes += Change([=](DisplaySettings& d) { d.shallowContour = shallowContour; });
  }
  if (DepthDiffers(s.safetyContour, safetyContour)) {
    changes += Change([=](DisplaySettings& d) { d.safetyContour = safetyContour; });
  }
  if (DepthDiffers(s.deepContour, deepContour)) {
    changes += Change([=](DisplaySettings& d) { d.deepContour = deepContour; });
  }
  // With the declared defaults, a call with (true, 10, 5, 15, 20) changes twoShades and
  // safetyContour and returns 2.
  return changes;
}

int SetSymbolStyle(bool simplified, bool symbolized) {
  const DisplaySettings& s = GlobalDisplaySettings();
  int changes = 0;
  if (s.simplifiedPoints != simplified) {
    changes += Change([=](DisplaySettings& d) { d.simplifiedPoints = simplified; });
  }
  if (s.symbolizedBoundaries != symbolized) {
    changes += Change([=](DisplaySettings& d) { d.symbolizedBoundaries = symbolized; });
  }
  return changes;
}

bool SetSymbolScale(float scale) {
  if (!ScaleAcceptable(scale, GlobalDisplaySettings().symbolScale)) return false;
  return Change([scale](DisplaySettings& d) {
    d.symbolScale = scale;
    // Done inside the change, so the painter's caches are cleared while the render thread is
    // paused.
    ApplySymbolScaleToPainter(scale);
  });
}

bool SetFontScale(float scale) {
  if (!ScaleAcceptable(scale, GlobalDisplaySettings().fontScale)) return false;
  return Change([scale](DisplaySettings& d) { d.fontScale = scale; });
}

bool SetChartPalette(uint8_t p) {
  if (GlobalDisplaySettings().palette == p) return false;
  return Change([p](DisplaySettings& d) {
    d.palette = p;
    // The painter switches within the same change, so record and painter never disagree while
    // drawing runs.
    if (S52Painter* painter = GlobalSymbolPainter()) painter->SelectPalette(p);
  });
}

bool SetHiddenCells(const std::set<std::string>& cells) {
  // Passing the record's own set compares equal and ends here.
  if (GlobalDisplaySettings().hiddenCells == cells) return false;
  return Change([&cells](DisplaySettings& d) { d.hiddenCells = cells; });
}

bool SetCellIndexOverrides(const std::map<int64_t, int32_t>& overrides, const std::function<void()>& closeCells) {
  // Compares addresses, not contents: a separate map with equal entries still runs the change and
  // closes the cells.
  if (&overrides == &GlobalDisplaySettings().cellIndexOverrides) return false;
  return Change([&overrides, &closeCells](DisplaySettings& d) {
    d.cellIndexOverrides = overrides;
    // Comes after the assignment so that cells opened again find the new table. The test is needed
    // because calling an empty std::function throws.
    if (closeCells) closeCells();
  });
}

void ApplyPixelSizeToPainters(float mm) {
  // A size of practically zero is ignored, leaving both painters as they were.
  if (std::fabs(mm) <= 1e-6f) return;
  if (S52Painter* painter = GlobalSymbolPainter(); painter && std::fabs(painter->pixelSize - mm) > 1e-6f) {
    painter->pixelSize = mm;
    painter->UpdateDashMetrics();
    painter->ClearCaches();
  }
  // Runs even when the symbol painter is absent or already has this size.
  if (LabelPainter* label = DefaultLabelPainter()) label->SetScale(mm);
}

}  // namespace Velmar

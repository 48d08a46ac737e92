/*
 * Holds one process-wide map of colour adjusters in a function-local static, built on first use;
 * readers get a reference and the setter replaces it whole.
 */
#include "s52/colour_adjusters.h"

#include <utility>

namespace Velmar {

namespace {

ColourAdjusterMap& Adjusters() {
  static ColourAdjusterMap adjusters;
  return adjusters;
}

}  // namespace

const ColourAdjusterMap& ColourAdjusters() { return Adjusters(); }

void SetColourAdjusters(ColourAdjusterMap adjusters) { Adjusters() = std::move(adjusters); }

Color DarkPaletteAdjuster(std::string_view, Color colour) { return colour.AdjustBrightness(2.0); }

}  // namespace Velmar

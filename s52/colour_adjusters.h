#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "s52/color.h"

namespace Velmar {

// The colour adjusters: per palette id, a callable that turns a colour name and
// its stored colour into the colour to use. The engine start-up stores them once,
// before the presentation library loads; the colour-table reader applies them.
using ColourAdjuster = std::function<Color(std::string_view name, Color colour)>;
using ColourAdjusterMap = std::map<uint8_t, ColourAdjuster>;

// Returns the process-wide adjusters (empty until set).
const ColourAdjusterMap& ColourAdjusters();

// Replaces the process-wide adjusters.
// REQUIRES: called before the presentation library loads, while no other thread
// reads them (the engine start-up, or a test).
void SetColourAdjusters(ColourAdjusterMap adjusters);

// The adjuster of the dusk and night palettes: the colour with its brightness
// doubled; the name is ignored.
Color DarkPaletteAdjuster(std::string_view name, Color colour);

}  // namespace Velmar

#pragma once

#include <functional>
#include <string>

namespace Velmar {

class VECFile;
struct DisplaySettings;

// Runs, for every feature of an open cell, the procedures its lookup names
// (and the sounding digits of soundings) under the given settings and the
// globally loaded library, and hands one JSON text per feature to emit: the
// group, the feature record offset, the item list, the edge lists the pass
// kept and, for lights, the light description, all in S-52 text form.
// scaleDenominator is the scale the visibility tests see. False when the
// presentation library does not load.
bool PortrayCell(const VECFile& cell, const DisplaySettings& settings, double scaleDenominator,
                 const std::function<void(const std::string&)>& emit, std::string& why);

}  // namespace Velmar

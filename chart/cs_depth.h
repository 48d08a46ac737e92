#pragma once

#include <cstdint>
#include <vector>

namespace Velmar {

class InstList;
class S57Draw;

// The depth procedures of the conditional symbology: depth and dredged
// areas with the safety contour, seabed shades, depth contours, the digit
// symbols of contour labels and soundings, and SYMINS. They read the current
// feature (g_cellRecords, g_csPoint) and the environment of cs_context.h;
// instructions appended to a caller's list belong to that list, edge lists
// go to the pass (interned there when an edge took them).
// REQUIRES: the render thread, between the reading of a feature and the next.

// Depth areas (DEPARE) and dredged areas (DRGARE): the seabed fill and the
// dredged-area pattern, boundary and restriction symbol when fillVisible; the
// safety-contour edges from the edge depth record when safetyContourVisible.
void CsDepare(S57Draw& pass, int32_t objectClass, uint8_t priority, bool fillVisible, bool safetyContourVisible,
              InstList& out);

// Appends the depth-area colour for the range and, when asked for, the
// shallow-water pattern.
void CsSeabed(InstList& out, double drval1, double drval2);

// Hands every drawn edge of the current depth contour to the pass, dashed
// where the position is of low accuracy, labelled when viewing group 33022
// is on.
void CsDepcnt(S57Draw& pass, uint8_t priority);

// Fills symbols with the label digits of a contour value; empty for a value
// below 0, from 100 up, or not finite.
void CsSafconDigits(double value, std::vector<uint16_t>& symbols);

// Fills symbols with the digits of a sounding (with the swept, low-accuracy
// and drying prefixes); shallow soundings take the black family. Empty for a
// depth that is not finite.
void CsSndfrm(bool swept, bool lowAccuracy, double depth, std::vector<uint16_t>& symbols);
// The same for the current sounding (g_csPoint) of a cell whose depths are
// stored times divisor; empty for a divisor of 0.
void CsSndfrmCurrent(uint32_t divisor, std::vector<uint16_t>& symbols);

// Appends the instructions of the feature's SYMINS text, without any
// procedure calls it names, and sorts the list for display.
void CsSymins(InstList& list);

}  // namespace Velmar

#pragma once

#include <cstdint>
#include <memory>

#include "s52/inst.h"

namespace Velmar {

class S57Draw;

// The danger procedures of the conditional symbology: obstructions,
// underwater rocks and wrecks, with the least depth under them, the
// isolated-danger test and the quality of their soundings. They read the
// current feature (g_cellRecords, g_csPoint) and the environment of
// cs_context.h.
// REQUIRES: the render thread, between the reading of a feature and the next.

// The parameters of the draw item an obstruction collector builds; the
// procedures may change them and append to list.
struct DangerItemParams {
  uint8_t priority = 0;  // display priority 0..9
  uint8_t category = 0;  // display category: 1 DISPLAYBASE, 2 STANDARD, ...
  int32_t viewingGroup = 0;
  int32_t scamin = 0;  // 0 every scale, negative never
  InstList list;       // owned with its instructions
};

// The answer of CsIsolatedDanger; each field "not set" until the test sets it.
struct DangerResult {
  uint8_t danger = 0;                 // 1: the isolated-danger symbol
  uint8_t priority = 255;             // 255: not set
  uint8_t category = 255;             // 255: not set
  int32_t viewingGroup = 2147483647;  // not set
  int32_t scamin = 2147483647;        // not set
  std::unique_ptr<InstSY> symbol;
};

// The least depth under the feature and the seabed depth, each with a null
// flag (set: no value).
struct DepthResult {
  double leastDepth = 0;
  bool leastDepthNull = true;
  double seabedDepth = 0;
  bool seabedDepthNull = true;
};

// The quality of a sounding: swept by wire drag, and of low accuracy.
struct SoundingQuality {
  bool swept = false;
  bool lowAccuracy = false;
};

// Obstructions (OBSTRN) and underwater rocks (UWTROC) as a point (1), line
// (2) or area (3). False without the dictionary, for another class, or when
// the item is not visible; true otherwise (a geometry outside 1..3 appends
// nothing). Lines hand their edges to the pass and leave the list empty.
bool CsObstrn(S57Draw& pass, int32_t objectClass, uint8_t geometry, DangerItemParams& params);

// Wrecks as a point (1) or area (3); false for another geometry, without the
// dictionary, or when the item is not visible.
bool CsWrecks(S57Draw& pass, uint8_t geometry, DangerItemParams& params);

// The least depth under the current feature from its kind-3 context record.
DepthResult CsDepval();

// Whether a danger of that depth lies in safe (or, when asked for, shallow)
// water, and how it is then shown.
DangerResult CsIsolatedDanger(double depth);

// Both false without the dictionary.
SoundingQuality CsQuasou(bool positionLowAccuracy);

}  // namespace Velmar

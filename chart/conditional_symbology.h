#pragma once

// The conditional symbology procedures that the draw passes call for CS
// instructions and soundings, with their shared environment and the
// visibility tests. Each family lives in its own header:
//   cs_context.h  environment, attribute reads, instruction makers, edge
//                 hand-off, IsViewingGroupVisible, IsLookupVisible
//   cs_depth.h    CsDepare, CsSeabed, CsDepcnt, CsSafconDigits, CsSndfrm,
//                 CsSndfrmCurrent, CsSymins
//   cs_dangers.h  CsObstrn, CsWrecks, CsDepval, CsIsolatedDanger, CsQuasou
//   cs_areas.h    CsResare, CsRescsp, CsTopmar, CsSlconsLine, CsSlconsArea,
//                 CsQualin, CsQuapnt, MakeSymbolByName
//   cs_lights.h   CsLights, CsLitdsn, MakeLightText, MakeLightFormattedText,
//                 FormatToBuffer256

#include "chart/cs_areas.h"
#include "chart/cs_context.h"
#include "chart/cs_dangers.h"
#include "chart/cs_depth.h"
#include "chart/cs_lights.h"

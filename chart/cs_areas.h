#pragma once

#include <cstdint>
#include <memory>

#include "chart/cs_context.h"
#include "s52/inst.h"

namespace Velmar {

class S57Draw;

// The procedures of restricted areas, topmarks, shoreline constructions and
// the quality of position. They read the current feature (g_cellRecords,
// g_csPoint) and the environment of cs_context.h.
// REQUIRES: the render thread, between the reading of a feature and the next.

// Restricted areas: appends the centred symbol to out, hands the boundary to
// the pass and may raise priority to 6 (the caller gives the area item the
// final value).
void CsResare(S57Draw& pass, InstList& out, uint8_t& priority);

// The restriction symbol from the RESTRN flags alone; null when the library
// lacks it.
std::unique_ptr<InstSY> CsRescsp(const bool restrn[32]);

// The topmark symbol for TOPSHP on a floating or rigid structure; null
// without the dictionary or when the library lacks it.
std::unique_ptr<InstSY> CsTopmar();

// Shoreline constructions: the line style per edge (low-accuracy edges take
// "LOWACC21"), with clones of others in each edge list; record is the
// feature's record offset.
void CsSlconsLine(S57Draw& pass, uint8_t priority, const InstList& others, int32_t record);
// The outline of a shoreline construction area (tile pass).
void CsSlconsArea(S57Draw& pass, uint8_t priority);

// Lines of CS code 12: coastline and other lines, low-accuracy edges
// symbolised.
void CsQualin(S57Draw& pass, int32_t objectClass, uint8_t priority, const InstList& others, int32_t record);

// SY("LOWACC01") for a point (1) or area (3) of low positional accuracy when
// viewing group 31011 is on; null otherwise.
std::unique_ptr<InstSY> CsQuapnt(uint8_t geometry);

}  // namespace Velmar

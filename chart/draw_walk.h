#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "chart/cs_table.h"

#include "core/geo_types.h"

namespace Velmar {

class InstList;
class S57Draw;
class VECFile;
struct DisplaySettings;
struct LookupEntry;
struct ObjectGroup;

// Steps both chart draw passes share while they walk a cell's object groups
// and features.

// The lookup index a group is drawn with under the settings (points: the
// simplified or paper-chart lookup; areas: symbolized or plain boundaries;
// lines: the first); 0 for none or another primitive.
int32_t GroupLookupIndex(const ObjectGroup& group, const DisplaySettings& settings);

// The group's lookup entry, loading the cell's lookups through the library
// first; null when the group has none, has a negative SCAMIN or the lookups
// cannot be loaded.
const LookupEntry* GroupLookup(VECFile& cell, const ObjectGroup& group, const DisplaySettings& settings,
                               const class PresLib* library);

// The procedure of the first CS of the list that is one of `among`; 0 none.
uint8_t FirstProcedure(const InstList& list, std::initializer_list<uint8_t> among);
// The procedure of the last such CS; 0 none.
uint8_t LastProcedure(const InstList& list, std::initializer_list<uint8_t> among);

// The date and mask tests of one feature: true when it must be skipped.
// flags are its record's (or point entry's) flag byte; maskOffset the offset
// the mask keys it by (geometry record of lines and areas, feature record of
// points). `loaded` tells whether g_cellRecords.feature holds its record.
bool SkipFeature(S57Draw& pass, uint8_t primitive, uint8_t flags, int32_t maskOffset, int32_t featureOffset,
                 bool& loaded);

// Loads the feature record into g_cellRecords.feature unless loaded.
bool LoadFeatureOnce(const S57Draw& pass, int32_t featureOffset, bool& loaded);

// The current chart rotation in degrees.
double RotationDeg();

// The obstruction item of a group's lookup, before the procedures change it.
ObstructionItem StartItem(const ObjectGroup& group, const LookupEntry& lookup);
// Moves a list onto the heap for a draw item.
std::unique_ptr<InstList> TakeList(InstList& list);

// The collectors both passes share, each over the group's features in box
// (date and mask tests first): obstructions along lines (the procedure
// records edges), obstruction and wreck areas (area items), restricted areas
// (edges; area items when makeItems) and depth areas (area items).
void CollectObstructionLines(S57Draw& pass, const ObjectGroup& group, const LookupEntry& lookup, const RectI& box);
void CollectObstructionAreas(S57Draw& pass, const ObjectGroup& group, const LookupEntry& lookup, uint8_t procedure,
                             const RectI& box);
void CollectRestrictedAreas(S57Draw& pass, const ObjectGroup& group, const LookupEntry& lookup, const RectI& box,
                            bool makeItems);
void CollectDepthAreas(S57Draw& pass, const ObjectGroup& group, const LookupEntry& lookup, const RectI& box);

// Runs a line's procedure for the current record: DEPCNT, QUAPOS and SLCONS
// hand their edges to the pass themselves; any other (SYMINS) gives a list
// that goes to every edge of the line, after clones of `others`. tileOnly
// marks the edges the pass keeps for the tile pass alone.
void RunLineProcedure(S57Draw& pass, uint8_t procedure, int32_t objectClass, uint8_t priority, const InstList& others,
                      int32_t featureOffset, uint8_t tileOnly);

}  // namespace Velmar

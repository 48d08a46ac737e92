#pragma once

#include <cstdint>
#include <initializer_list>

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
// True when the list holds an instruction of one of the types.
bool ListHasType(const InstList& list, std::initializer_list<uint8_t> types);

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

}  // namespace Velmar

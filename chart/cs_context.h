#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "s52/inst.h"

namespace Velmar {

class CellFeature;
class CellGeometry;
class PresLib;
class S57Dictionary;
class S57Draw;
struct DisplaySettings;
struct LookupEntry;
struct ObjectGroup;
struct WellKnownSymbols;

// What the conditional symbology procedures read besides the current
// feature: the presentation library, the S-57 dictionary, the mariner's
// settings and the well-known symbol ids. Normally the process-wide ones; a
// caller (a test, a tool) may choose others, used exactly as given (a null
// dictionary then means "not loaded").
struct CsEnvironment {
  const PresLib* library = nullptr;
  const S57Dictionary* dictionary = nullptr;
  const DisplaySettings* settings = nullptr;  // null: the global settings
  const WellKnownSymbols* symbols = nullptr;  // null: the global table
};

// Chooses the environment of the procedures; null returns to the
// process-wide one. The environment must outlive its use.
// REQUIRES: the render thread, or no pass running.
void UseCsEnvironment(const CsEnvironment* environment);

const PresLib* CsLibrary();
const S57Dictionary* CsDictionary();
const DisplaySettings& CsSettings();
const WellKnownSymbols& CsSymbols();

// The state of the current point feature that the cell records do not hold:
// the pass sets it for each point or sounding before it calls a procedure.
// The attributes and symbology context record are g_cellRecords.feature, the
// edges of a line or area g_cellRecords.area.
struct CsPointState {
  uint8_t quality = 0;        // low 4 bits: QUAPOS of the position
  int32_t storedDepth = 0;    // soundings: depth times the cell's divisor
  uint8_t soundingFlags = 0;  // soundings: bit 6 swept, bit 7 low accuracy
};
extern CsPointState g_csPoint;

// True for a QUAPOS value of 2 to 9: a position of low accuracy.
inline bool IsLowAccuracy(uint8_t quapos) { return uint8_t((quapos & 0x0F) - 2) <= 7; }

// Attribute reads of the current feature by S-57 acronym. present is false
// for an attribute the feature lacks or the dictionary does not know; isNull
// is true for an absent or empty value.
struct CsInt {
  bool present = false;
  bool isNull = true;
  int32_t value = 0;
  bool Is(int32_t v) const { return !isNull && value == v; }
};
struct CsDouble {
  bool present = false;
  bool isNull = true;
  double value = 0;
  bool Has() const { return present && !isNull; }
};
struct CsFlags {
  bool present = false;
  bool flags[32] = {};
  bool Any(std::initializer_list<int> values) const;
};
CsInt ReadCsInt(std::string_view acronym);
CsDouble ReadCsDouble(std::string_view acronym);
bool ReadCsText(std::string_view acronym, std::string& out);
CsFlags ReadCsFlags(std::string_view acronym);

// The symbology context record of the current feature; null for none.
const CellGeometry* CsContextRecord();

// Instruction makers by name: null when the library is not loaded or lacks
// the name.
std::unique_ptr<InstSY> MakeSymbolByName(std::string_view name);
std::unique_ptr<InstLS> MakeCsLine(uint8_t pattern, uint8_t width, std::string_view colour);
std::unique_ptr<InstLC> MakeCsComplexLine(std::string_view name);
std::unique_ptr<InstAC> MakeCsFill(std::string_view colour);
std::unique_ptr<InstAP> MakeCsPattern(std::string_view name);
int16_t CsColourIndex(std::string_view colour);  // -1 when it does not resolve

// The line patterns of LS.
inline constexpr uint8_t kSolid = 0;
inline constexpr uint8_t kDash = 1;
inline constexpr uint8_t kDot = 2;

// Hands one instruction list to edges of the current record through the
// pass: the equal list the pass keeps already, else the new list, interned
// when an edge took it and deleted otherwise (at Finish or destruction).
class EdgeListHandOff {
 public:
  EdgeListHandOff(S57Draw& pass, std::unique_ptr<InstList> list);
  ~EdgeListHandOff() { Finish(); }
  EdgeListHandOff(const EdgeListHandOff&) = delete;
  EdgeListHandOff& operator=(const EdgeListHandOff&) = delete;

  // Records edge i of g_cellRecords.area; reversed comes from its flag byte.
  bool AddEdge(int32_t edge, uint8_t tileOnly, uint8_t priority, int32_t featureOffset);
  bool AddFeatureEdges(uint8_t geometryType, uint8_t tileOnly, uint8_t priority, int32_t featureOffset);
  // Interns the new list when taken, else deletes it. Idempotent.
  void Finish();

 private:
  S57Draw& pass_;
  std::unique_ptr<InstList> fresh_;  // null when a kept list is used
  const InstList* used_ = nullptr;
  bool accepted_ = false;
};

// The shared visibility tests of the passes: false for a negative SCAMIN,
// or a positive one that the current scale denominator exceeds by more than
// 1; display category 1 passes only category 1, 2 passes 1, 2 and 4, other
// settings every category; a viewing group missing from the settings' table
// is on.
bool IsViewingGroupVisible(uint8_t category, int32_t scamin, int32_t viewingGroup);
bool IsLookupVisible(const ObjectGroup& group, const LookupEntry& lookup);

// True when the viewing group has an entry in the settings and it is on.
bool IsViewingGroupSwitchedOn(int32_t viewingGroup);

// Sets LC_NUMERIC "C" for this thread while it lives, so numbers are written
// with a decimal point whatever the user's locale.
class CNumericScope {
 public:
  CNumericScope();
  ~CNumericScope();
  CNumericScope(const CNumericScope&) = delete;
  CNumericScope& operator=(const CNumericScope&) = delete;

 private:
  void* previous_;
};

}  // namespace Velmar

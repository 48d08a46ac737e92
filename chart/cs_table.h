#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "s52/inst.h"

namespace Velmar {

class S57Draw;
struct LookupEntry;
struct ObjectGroup;

// The draw item the obstruction collectors build: its display parameters,
// which the danger procedures may change, and the list they append to.
struct ObstructionItem {
  uint8_t priority = 0;
  uint8_t category = 0;
  int32_t viewingGroup = 0;
  int32_t scamin = 0;
  InstList list;  // owned with its instructions
};

// The conditional symbology procedures and the visibility tests the draw
// passes call, as a table the portrayal rules fill at start-up. The passes
// read the current feature from g_cellRecords as the procedures expect.
// An empty procedure produces nothing; an empty visibility test lets
// everything through.
struct ConditionalProcedures {
  // Depth areas: appends to out and hands the boundary edges to the pass.
  std::function<void(S57Draw& pass, int32_t objectClass, uint8_t priority, bool fillVisible, bool safetyContourVisible,
                     InstList& out)>
      depare;
  // Depth contours: hands every edge of the contour to the pass.
  std::function<void(S57Draw& pass, uint8_t priority)> depcnt;
  // Lights: appends the light's instructions.
  std::function<void(InstList& out)> lights;
  // Obstructions and rocks (geometry 1, 2 or 3); true when the item shows.
  std::function<bool(S57Draw& pass, int32_t objectClass, uint8_t geometry, ObstructionItem& item)> obstrn;
  // Wrecks (geometry 1 or 3); true when the item shows.
  std::function<bool(S57Draw& pass, uint8_t geometry, ObstructionItem& item)> wrecks;
  // Position quality of lines: hands the edges with the other instructions.
  std::function<void(S57Draw& pass, int32_t objectClass, uint8_t priority, const InstList& others, int32_t record)>
      qualin;
  // Position quality of a point (1) or an area (3): the low-accuracy symbol.
  std::function<std::unique_ptr<InstSY>(uint8_t geometry)> quapnt;
  // Restricted areas: appends to out and may raise the priority.
  std::function<void(S57Draw& pass, InstList& out, uint8_t& priority)> resare;
  // The centred symbol of a RESTRN flag set (one bit per value 0..31).
  std::function<std::unique_ptr<InstSY>(uint32_t restrn)> rescsp;
  // Shoreline constructions: lines with the other instructions, areas.
  std::function<void(S57Draw& pass, uint8_t priority, const InstList& others, int32_t record)> slconsLine;
  std::function<void(S57Draw& pass, uint8_t priority)> slconsArea;
  // The instructions of the feature's SYMINS attribute, appended and sorted.
  std::function<void(InstList& out)> symins;
  // The topmark symbol of the current point.
  std::function<std::unique_ptr<InstSY>()> topmar;
  // The digit symbols of a sounding.
  std::function<void(bool swept, bool lowAccuracy, double depthM, std::vector<uint16_t>& symbols)> sndfrm;
  // Visibility at the current scale, display category and viewing groups.
  std::function<bool(uint8_t category, int32_t scamin, int32_t viewingGroup)> isViewingGroupVisible;
  std::function<bool(const ObjectGroup& group, const LookupEntry& lookup)> isLookupVisible;
};

// Installs the table the passes use (replacing the previous one).
// REQUIRES: no chart is being drawn.
void SetConditionalProcedures(ConditionalProcedures procedures);

// The installed table. Thread that renders charts.
const ConditionalProcedures& CurrentConditionalProcedures();

// The visibility tests through the table (true when its test is empty).
bool LookupVisible(const ObjectGroup& group, const LookupEntry& lookup);
bool ViewingGroupVisible(uint8_t category, int32_t scamin, int32_t viewingGroup);

// CS procedure codes the passes dispatch on.
namespace CsCode {
inline constexpr uint8_t kDepare = 3;
inline constexpr uint8_t kDepcnt = 4;
inline constexpr uint8_t kLights = 7;
inline constexpr uint8_t kObstrn = 9;
inline constexpr uint8_t kQuapos = 12;
inline constexpr uint8_t kResare = 15;
inline constexpr uint8_t kRestrn = 16;
inline constexpr uint8_t kSlcons = 19;
inline constexpr uint8_t kSndfrm = 21;
inline constexpr uint8_t kSoundg = 22;
inline constexpr uint8_t kSymins = 23;
inline constexpr uint8_t kTopmar = 24;
inline constexpr uint8_t kWrecks = 28;
}  // namespace CsCode

}  // namespace Velmar

#pragma once

#include <atomic>
#include <cstdint>

#include "core/geodesy.h"

namespace Velmar {

// The display switches, periods and time-outs of the own ship and of other
// ships: what the ship layers draw and how long tracks and targets are kept.
// One global record; every field is a separate atomic, written with an
// exchange on the UI thread (the settings apply step and the settings pages)
// and loaded once per draw by the layers and the navigation monitor. A reader
// may see a mix of old and new fields for one draw during a change.
struct ShipDisplaySettings {
  std::atomic<uint8_t> ownHeadLine{1};         // "Own.HeadLine"
  std::atomic<uint8_t> ownVecLine{1};          // "Own.VecLine"
  std::atomic<int32_t> ownVectorPeriodS{360};  // "Own.VECPER"
  std::atomic<uint8_t> beamLine{1};            // "BeamLine"
  // "VECMRK": 0 no marks; 1 minute marks, every sixth bold; 2 six-minute
  // marks only on the straight vector. The loader keeps the low byte.
  std::atomic<uint8_t> vectorMarks{1};
  std::atomic<uint8_t> ownPastTrack{1};          // "Own.PastTrack"
  std::atomic<int32_t> ownTrackTimeS{600};       // "Own.TrackRecordTime"
  std::atomic<uint8_t> showRangeRing{0};         // "ShowFRM"
  std::atomic<int32_t> rangeRingTenthsNm{10};    // "FRMRadius"
  std::atomic<uint8_t> showPredictedShips{0};    // "ShowPreShip"
  std::atomic<int32_t> predictionStepS{0};       // "PreShipTime"
  std::atomic<int32_t> predictionCount{0};       // "PreShipCount"
  std::atomic<uint8_t> otherHeadLine{1};         // "Other.HeadLine"
  std::atomic<uint8_t> otherVecLine{1};          // "Other.VecLine"
  std::atomic<int32_t> otherVectorPeriodS{360};  // "Other.VECPER"
  std::atomic<uint8_t> otherPastTrack{1};        // "Other.PastTrack"
  std::atomic<int32_t> otherTrackTimeS{180};     // "Other.TrackRecordTime"
  std::atomic<int32_t> targetTimeoutS{1200};     // "DeleteTime"
  std::atomic<uint8_t> labelType{1};             // "LabelType": 0 none, 1 name, 2 call sign
  std::atomic<int32_t> atonTimeoutS{7200};       // no settings key
  std::atomic<uint8_t> hideTugVectors{1};        // "TugVecLineHide"

  // Returns the fixed range ring's radius in metres (from tenths of a
  // nautical mile).
  double RangeRingRadiusM() const { return rangeRingTenthsNm.load() * (kMetresPerNm / 10); }
  // Stores the "VECMRK" setting: its low byte.
  void SetVectorMarks(int32_t value) { vectorMarks.exchange(static_cast<uint8_t>(value & 0xFF)); }
};

// The program's record, constant-initialised before any code runs.
extern ShipDisplaySettings g_shipDisplaySettings;

// "CurveVector": the own course vector follows the predicted path. The
// settings loader stores it directly (0 when the setting is missing).
extern std::atomic<uint8_t> g_curveVector;

}  // namespace Velmar

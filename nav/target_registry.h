#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "nav/heard_order.h"
#include "nav/target.h"
#include "nav/target_records.h"

namespace Velmar {

struct ChartViewParams;
struct Mercator;

// The most records of each kind the registry holds. A busy port shows one to
// three thousand vessels within AIS range, and the target server adds those
// of the area in view; the bound leaves room for that several times over and
// stops a receiver (or a fault) that reports ever new MMSIs from growing the
// program without end: about 10 000 targets, their tracks and indexes take
// some tens of megabytes. Aids to navigation and the position-only records of
// the target server's wide-area overview have bounds of their own.
inline constexpr size_t kMaxTargets = 10000;
inline constexpr size_t kMaxAtoNs = 2000;
inline constexpr size_t kMaxCompacts = 50000;

// Every AIS vessel the program knows, one Target per MMSI, with the lighter
// aid-to-navigation and compact position records, the picked target and its
// CPA values, the MMSIs hidden from display, the per-cell versions of the
// target-server replies and an index from ship name to MMSI. The registry owns
// every record; one plain mutex guards all of it. Never hold it together with
// the own-ship mutex.
//
// The registry is bounded: each kind of record keeps at most its maximum
// above. A new record that would pass it first removes the record of that
// kind heard longest ago (a report, a server record, a search result or a
// replayed record: whatever went through GetOrCreate), except the picked
// target and the MMSIs hidden from display (the own ship's), which are never
// removed to make room. The name index keeps names of records that are gone
// (Clear leaves it) until it holds three entries a target, then drops those.
//
// Every operation expects the caller to hold `mutex`, except Clear and
// HitTest, which take it themselves.
class TargetRegistry {
 public:
  TargetRegistry() = default;
  TargetRegistry(const TargetRegistry&) = delete;
  TargetRegistry& operator=(const TargetRegistry&) = delete;

  // Returns the record of the MMSI, made with its initial values when new,
  // and counts it as heard now; null for kNoMmsi. MMSI 0 is an ordinary key.
  // Making a record when the kind is full removes the one heard longest ago
  // (see above): a pointer from an earlier call may then be gone, so none is
  // kept across a call.
  Target* GetOrCreate(uint32_t mmsi) REQUIRES(mutex);
  AtoNRecord* GetOrCreateAtoN(uint32_t mmsi) REQUIRES(mutex);
  CompactTarget* GetOrCreateCompact(uint32_t mmsi) REQUIRES(mutex);

  // Returns the record of the MMSI or null.
  Target* Find(uint32_t mmsi) REQUIRES(mutex);
  CompactTarget* FindCompact(uint32_t mmsi) REQUIRES(mutex);
  AtoNRecord* FindAtoN(uint32_t mmsi) REQUIRES(mutex);

  // Removes and frees the record (a target with its track and name entry),
  // keeping the order of the others; false when the MMSI is unknown.
  bool RemoveTarget(uint32_t mmsi) REQUIRES(mutex);
  bool RemoveAtoN(uint32_t mmsi) REQUIRES(mutex);
  bool RemoveCompact(uint32_t mmsi) REQUIRES(mutex);

  // Frees every record and empties the cell versions and the picked values.
  // The name index and the excluded set stay.
  void Clear() EXCLUDES(mutex);

  // Puts excludedOwnMmsi into the excluded set (insert) or takes it out.
  void SetOwnExcluded(bool insert) REQUIRES(mutex);

  // Removes the (name, mmsi) entry of the name index; nothing for "".
  void RemoveName(const std::string& name, uint32_t mmsi) REQUIRES(mutex);
  // Moves the MMSI's entry from the old name to the new one (none for an empty
  // new name), after any entries already under the new name.
  void RenameTarget(const std::string& oldName, const std::string& newName, uint32_t mmsi) REQUIRES(mutex);
  // Runs change on a target of this registry (a static report, a stored
  // static block), then moves its name-index entry when the change renamed it.
  void ChangeNamed(Target& target, const std::function<void(Target&)>& change) REQUIRES(mutex);

  // Picks the target under a tap at screen pixels (sx, sy) of a view: the
  // symbol outline (triangle, or the true-scale hull at large scales) that
  // holds the tap, taking the next one of overlapping symbols on repeated
  // taps, else the nearest target whose symbol box holds the tap; none
  // (kNoMmsi) on empty water. Stores the result in pickedMmsi and returns it;
  // changed tells whether it changed. At scales smaller than 1:1 000 000
  // nothing is picked and the current pick is returned unchanged.
  // pixelSizeMm is the display's millimetres per pixel.
  uint32_t HitTest(const ChartViewParams& view, double sx, double sy, float pixelSizeMm, const Mercator& proj,
                   bool& changed) EXCLUDES(mutex);
  // HitTest with the display's pixel size and the WGS-84 projection.
  uint32_t HitTest(const ChartViewParams& view, double sx, double sy, bool& changed) EXCLUDES(mutex);

  Mutex mutex;
  std::vector<std::unique_ptr<Target>> targets GUARDED_BY(mutex);  // creation order
  uint32_t pickedMmsi GUARDED_BY(mutex) = kNoMmsi;
  double pickedRange GUARDED_BY(mutex) = -1.0;  // metres from the own ship
  double pickedCpa GUARDED_BY(mutex) = -1.0;    // metres
  double pickedTcpa GUARDED_BY(mutex) = -1.0;   // seconds
  double pickedBcr GUARDED_BY(mutex) = kUnsetValue;  // metres; kUnsetValue: no crossing ahead
  double pickedBct GUARDED_BY(mutex) = kUnsetValue;  // seconds
  std::vector<std::unique_ptr<AtoNRecord>> atons GUARDED_BY(mutex);
  std::vector<std::unique_ptr<CompactTarget>> compacts GUARDED_BY(mutex);
  // Version of the last compact (overview) or full (detail) reply per cell.
  std::unordered_map<CellKey, uint64_t> overviewCells GUARDED_BY(mutex);
  std::unordered_map<CellKey, uint64_t> detailCells GUARDED_BY(mutex);
  std::unordered_map<uint32_t, Target*> byMmsi GUARDED_BY(mutex);
  // MMSIs the layers, the encounter prediction and the monitor skip.
  std::unordered_set<uint32_t> excluded GUARDED_BY(mutex);
  std::unordered_map<uint32_t, AtoNRecord*> atonsByMmsi GUARDED_BY(mutex);
  std::unordered_map<uint32_t, CompactTarget*> compactsByMmsi GUARDED_BY(mutex);
  std::multimap<std::string, uint32_t> nameIndex GUARDED_BY(mutex);
  // The own ship's MMSI as the monitor last put it into `excluded`.
  uint32_t excludedOwnMmsi GUARDED_BY(mutex) = kNoMmsi;

 private:
  // True for a record that is never removed to make room.
  bool Kept(uint32_t mmsi) const REQUIRES(mutex);
  // Drops the name entries of MMSIs that have no target (the own ship's stay).
  void PruneNames() REQUIRES(mutex);

  HeardOrder heardTargets_ GUARDED_BY(mutex);
  HeardOrder heardAtoNs_ GUARDED_BY(mutex);
  HeardOrder heardCompacts_ GUARDED_BY(mutex);
};

// The program's one registry, constructed before main and destroyed at exit.
extern TargetRegistry g_targetRegistry;

}  // namespace Velmar

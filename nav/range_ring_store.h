#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/geo_types.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

// The user-tool file in the user folder: a feature store with the tables
// "EBL" and "FRM".
inline constexpr const char* kUserToolFile = "UserTool.lst";
// A coordinate not placed yet, and no followed target.
inline constexpr int32_t kUnsetCoordinate = INT32_MAX;
inline constexpr int32_t kNoTarget = INT32_MAX;
// Half the side of the Mercator world square, metres.
inline constexpr double kWorldHalfSideM = 20037508.342789244;

class FRMs;

// One set of range rings: concentric rings of equal spacing round a centre.
// Owned by the range-ring store.
class FRM {
 public:
  FRM(FRMs& owner, float spacing, uint32_t rings) : spacingNm(spacing), count(rings), owner_(owner) {}
  virtual ~FRM() = default;

  // True, grabbing that ring, when the point (world centimetres) lies within
  // tolerance (centimetres) of a ring; the innermost such ring wins.
  bool HitRing(double toleranceCm, IntPoint p);
  // Resizes the rings so the selected ring passes through p. False, nothing
  // changed, when the outermost ring would reach the world's edge; false
  // without saving while a ring is grabbed; else the save's result.
  bool DragRing(IntPoint p);
  // Writes the centre (or the spacing) to the set's row; true on success
  // (behind the window: once the write is queued).
  bool SaveCentre();
  bool SaveSpacing();

  int32_t id = 0;
  float spacingNm = 0;                                  // ring spacing, nautical miles
  IntPoint centre{kUnsetCoordinate, kUnsetCoordinate};  // world centimetres
  uint32_t count = 0;
  int32_t followedTarget = kNoTarget;
  bool followsOwnShip = false;
  bool ringGrabbed = false;
  uint32_t selectedRing = 1;

 private:
  // Returns the rhumb-line distance in metres from the centre to p.
  double DistanceFromCentreM(IntPoint p) const;

  FRMs& owner_;
};

// The sets of range rings of the user-tool file. Never creates the file (the
// EBL store does). UI thread; mutex held while the list changes. Behind the
// window (ListWrites) a change stands in memory at once and the writer thread
// takes it to the file afterwards, in order (a failure there is logged);
// elsewhere the file is written first and memory follows.
class FRMs {
 public:
  // A store over folder + "UserTool.lst"; the data folder's "userdb/" when
  // folder is empty.
  explicit FRMs(std::string folder = "");
  virtual ~FRMs();
  FRMs(const FRMs&) = delete;
  FRMs& operator=(const FRMs&) = delete;

  // True when open or when the file exists and loads.
  bool Open();
  // Adds a set with the spacing and count (centre not written). Returns its
  // id, one above every id the store knows of (should another process take
  // it before the row is written behind the window, the row and the set move
  // to a free one and the old id keeps naming the set here); 0 when the store
  // cannot open, -1 when the row cannot be written (not behind the window).
  int32_t Add(float spacingNm, uint32_t count);
  // Moves a set's centre and saves it; false for an unknown id.
  bool MoveCentre(int32_t id, IntPoint centre);
  // Deletes a set's row and the set; false, nothing changed, when the id is
  // unknown or the row cannot be deleted (not behind the window).
  bool Remove(int32_t id);
  void Load();
  void Clear();
  // Marks the store open and empty (the file was just made).
  void MarkOpenEmpty();

  bool open() const;
  // None in a refused home (folder_ empty): never a file of the current folder.
  std::string FilePath() const { return folder_.empty() ? std::string() : folder_ + kUserToolFile; }
  // Returns the set the id named when it was given (through a move, see
  // Add); null when none. REQUIRES: mutex held.
  FRM* Find(int32_t id) REQUIRES(mutex);

  mutable Mutex mutex;
  std::vector<std::unique_ptr<FRM>> sets GUARDED_BY(mutex);

 private:
  friend class FRM;
  // Writes one set's Center or Radius as it is now.
  bool Save(const FRM& set, bool centre) EXCLUDES(mutex);
  void LoadFile();
  // The set of id `from` is the row `to` of the file now (FreeRowId).
  void MoveRow(int32_t from, int32_t to) REQUIRES(mutex);
  int32_t RowOf(int32_t id) const EXCLUDES(mutex);

  std::string folder_;
  bool open_ GUARDED_BY(mutex) = false;
  // The highest row id of the file as loaded and of the sets made since.
  int32_t highestId_ GUARDED_BY(mutex) = 0;
  // The sets whose row another process's took: old id -> row id.
  std::map<int32_t, int32_t> movedIds_ GUARDED_BY(mutex);
};

// The process-wide store.
FRMs& RangeRings();

}  // namespace Velmar

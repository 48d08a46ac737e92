#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/geo_types.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "nav/range_ring_store.h"

namespace Velmar {

// An electronic bearing line: from an origin to an end point, with the
// rhumb-line bearing and length between them. Owned by the EBL store. The
// follower fields tie an end to the own ship or a target; they are not stored.
class EBL {
 public:
  virtual ~EBL() = default;

  int32_t id = 0;
  double distanceM = -1.0;  // -1: created, never placed
  double azimuthDeg = 0.0;
  IntPoint origin{kUnsetCoordinate, kUnsetCoordinate};  // world centimetres
  IntPoint end{kUnsetCoordinate, kUnsetCoordinate};
  int32_t originTarget = kNoTarget;
  int32_t endTarget = kNoTarget;
  bool originFollowsOwnShip = false;
  bool endFollowsOwnShip = false;
};

// The EBLs of the user-tool file; creates the file (with the range rings'
// table) on the first start. UI thread; mutex held while the list changes.
// Behind the window (ListWrites) a change stands in memory at once and the
// writer thread takes it to the file afterwards, in order (a failure there is
// logged); elsewhere the file is written first and memory follows.
class EBLs {
 public:
  // A store over folder + "UserTool.lst" ("userdb/" of the data folder when
  // empty) that opens rings when it makes the file. REQUIRES: rings outlives it.
  EBLs(std::string folder, FRMs& rings);
  virtual ~EBLs();
  EBLs(const EBLs&) = delete;
  EBLs& operator=(const EBLs&) = delete;

  // True when open. With create the file is readied first: made whole with
  // both tables when missing or left unfinished by a crash, set aside (with
  // a log line) and made anew when damaged; a new file opens both stores
  // empty. False, no file left, when it cannot be made. Otherwise loads.
  bool Open(bool create);
  // Adds a placeholder EBL (a row of distance -1) and returns its id, one
  // above every id the store knows of (should another process take it before
  // the row is written behind the window, the row and the line move to a free
  // one and the old id keeps naming the line here); 0 when the store cannot
  // open, -1 when the row cannot be written (not behind the window).
  int32_t Add();
  // Moves the origin to points[0] and, with exactly two points, the end to
  // points[1], computing bearing and length and saving the row. False for an
  // unknown id or a two-point move whose save failed (not behind the window).
  bool Move(int32_t id, const std::vector<IntPoint>& points);
  // Deletes the EBL's row and the EBL; false, nothing changed, when the id is
  // unknown or the row cannot be deleted (not behind the window).
  bool Remove(int32_t id);
  // Reads the EBLs; placeholder rows are deleted from the file.
  void Load();
  void Clear();

  bool open() const;
  // None in a refused home (folder_ empty): never a file of the current folder.
  std::string FilePath() const { return folder_.empty() ? std::string() : folder_ + kUserToolFile; }

  mutable Mutex mutex;
  std::vector<std::unique_ptr<EBL>> lines GUARDED_BY(mutex);

 private:
  void LoadFile();
  // The line the id named when it was given (through a move, below).
  EBL* Find(int32_t id) REQUIRES(mutex);
  // The line of id `from` is the row `to` of the file now (FreeRowId).
  void MoveRow(int32_t from, int32_t to) REQUIRES(mutex);
  int32_t RowOf(int32_t id) const EXCLUDES(mutex);

  std::string folder_;
  FRMs& rings_;
  bool open_ GUARDED_BY(mutex) = false;
  // The highest row id of the file as loaded and of the lines made since.
  int32_t highestId_ GUARDED_BY(mutex) = 0;
  // The lines whose row another process's took: old id -> row id.
  std::map<int32_t, int32_t> movedIds_ GUARDED_BY(mutex);
};

// The process-wide store, with RangeRings() as its rings.
EBLs& BearingLines();

}  // namespace Velmar

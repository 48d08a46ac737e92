#pragma once

#include <cstdint>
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
// table) on the first start. UI thread; mutex held while a row is written
// and while the list changes.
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
  // Adds a placeholder EBL (a row of distance -1) and returns its id; 0 when
  // the store cannot open, -1 when the row cannot be written.
  int32_t Add();
  // Moves the origin to points[0] and, with exactly two points, the end to
  // points[1], computing bearing and length and saving the row. False for an
  // unknown id or a two-point move whose save failed.
  bool Move(int32_t id, const std::vector<IntPoint>& points);
  // Deletes the EBL's row and then the EBL; false, nothing changed, when the
  // row cannot be deleted or the id is unknown.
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
  bool SaveLine(const EBL& line);

  std::string folder_;
  FRMs& rings_;
  bool open_ GUARDED_BY(mutex) = false;
};

// The process-wide store, with RangeRings() as its rings.
EBLs& BearingLines();

}  // namespace Velmar

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo_types.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

// The list file of the user's marks in the user folder.
inline constexpr const char* kUserMarkFile = "usermark.lst";

// One mark (plot) the pilot placed on the chart: a point, line, area or
// circle drawn with a named style, with its label, plot type and warning
// distance. Owned by the user-mark store.
class UserMark {
 public:
  virtual ~UserMark() = default;

  int32_t id = -1;               // row id in the list file; -1 while not stored
  uint8_t kind = 0;              // 1 point, 2 line, 3 area, 4 circle
  std::string name;              // the style's name in the table of its kind
  std::string markName;          // the label the user typed
  int32_t markType = 0;          // 0 free plot, 1 warning plot; -1 loaded without one
  double toDistance = 500.0;     // warning distance, metres
  RectI bounds;                  // of the points; zeros without points
  std::vector<IntPoint> points;  // world centimetres; a circle holds its centre
  uint32_t minScale = 0;
  // Warning state, set by each drawing pass on the render thread: 255 none, 0
  // own ship within toDistance, 1 picked target within, 2 both.
  uint8_t proximity = 255;
  int64_t last = 0;  // seconds since 1970 of the last write
  bool active = false;
  int32_t centreX = 0;  // written, never read back
  int32_t centreY = 0;
  double radius = 0;  // circle radius in world centimetres
};

// Returns the mark's "Json" text: compact, keys in byte order.
std::string UserMarkJson(const UserMark& mark);
// Fills the JSON-held fields of mark from a "Json" text (markName, markType,
// toDistance, minScale, active, rad); false, mark unchanged, for an empty
// text or one that does not parse.
bool ReadUserMarkJson(std::string_view text, UserMark& mark);

// True when p lies within tolerance (world centimetres) of a point, line or
// area mark. Circles, marks without points and lines or areas of fewer than
// two points never hit.
bool HitTestShape(const UserMark& mark, double tolerance, IntPoint p);

// The user's marks from "usermark.lst" in the user folder: loaded whole,
// inserted, updated and deleted one operation at a time, each opening the
// file for its length. Changes run with the render thread paused, under
// mutex, on the UI thread; readers elsewhere take mutex. Behind the window
// (ListWrites) a change stands in memory at once and the writer thread takes
// it to the file afterwards, in order (a failure there is logged); elsewhere
// the file is written first and memory follows once it committed.
class UserMarkStore {
 public:
  // A store over folder + "usermark.lst"; the data folder's "userdb/" when
  // folder is empty. folder ends in a separator.
  explicit UserMarkStore(std::string folder = "");
  virtual ~UserMarkStore();
  UserMarkStore(const UserMarkStore&) = delete;
  UserMarkStore& operator=(const UserMarkStore&) = delete;

  // True when the store is open or becomes open by a load. With create the
  // file is readied first (ListFile::Ready); when that made a new empty file
  // it returns true and the store stays not open until the first load.
  bool Open(bool create);
  // Writes a new row for the mark's label, type and values under the style
  // name and appends its copy (no points yet), its id one above every id the
  // store knows of: should another process take it before the row is written
  // behind the window, the row and the mark move to a free one and the old id
  // keeps naming the mark in this store's calls. id stays -1 on failure.
  void Insert(const UserMark& mark, const std::string& style, int32_t& id);
  // Replaces a mark's points (and a circle's radius, world centimetres) in
  // memory and in the file. False, nothing changed, for an unknown id or a
  // failed write not behind the window.
  bool Update(double radius, int32_t id, const std::vector<IntPoint>& points);
  // Deletes the marks of the ids in one transaction; false, nothing changed,
  // when an id is unknown or a write not behind the window fails.
  bool Delete(const std::set<int32_t>& ids);
  // Reads the whole file into the store; rows without a readable "Json" are
  // skipped. An unreadable file leaves the store empty and not open.
  void Load();
  void Clear();

  bool open() const;
  // None in a refused home (folder_ empty): never a file of the current folder.
  std::string FilePath() const { return folder_.empty() ? std::string() : folder_ + kUserMarkFile; }

  mutable Mutex mutex;
  std::vector<std::unique_ptr<UserMark>> marks GUARDED_BY(mutex);
  std::map<int32_t, UserMark*> byId GUARDED_BY(mutex);

 private:
  void LoadFile();
  // The mark of id `from` is the row `to` of the file now (FreeRowId).
  void MoveRow(int32_t from, int32_t to) REQUIRES(mutex);
  // The file's row of the mark the id named when it was given.
  int32_t RowOf(int32_t id) const EXCLUDES(mutex);

  std::string folder_;
  bool open_ GUARDED_BY(mutex) = false;
  // The highest row id of the file as loaded and of the marks made since.
  int32_t highestId_ GUARDED_BY(mutex) = 0;
  // The marks whose row another process's took: old id -> row id.
  std::map<int32_t, int32_t> movedIds_ GUARDED_BY(mutex);
};

// The process-wide store.
UserMarkStore& UserMarks();

}  // namespace Velmar

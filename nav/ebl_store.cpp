/*
 * Keeps the bearing lines in memory and as rows of the EBL table in the user-tool file. Add and
 * Remove hand ListWrites one step for memory and one for the row; Move changes memory itself and
 * hands over only the row. The steps lock the mutex themselves, so it must not be held around
 * Change, Open or Load. A row can end up under another number than its line was first given, so
 * ids go through movedIds_ before they are used.
 */
#include "nav/ebl_store.h"

#include <algorithm>
#include <cmath>

#include "core/data_source.h"
#include "core/ellipsoid.h"
#include "core/engine_state.h"
#include "core/feature_cursor.h"
#include "core/feature_table.h"
#include "core/field_list.h"
#include "core/file_util.h"
#include "core/home.h"
#include "core/list_writer.h"
#include "core/mercator.h"
#include "nav/list_file.h"
#include "nav/nav_projection.h"

namespace Velmar {

namespace {

// Distance of a placeholder row.
constexpr double kPlaceholderDistance = -1.0;

bool CreateToolTables(DataSource& file) {
  FieldList ebl;
  ebl.Add("Distance", kFieldText);
  ebl.Add("Azi", kFieldText);
  ebl.Add("GEOM", kFieldBytes);
  ebl.Add("Reserved1", kFieldText);
  ebl.Add("Reserved2", kFieldBytes);
  FieldList frm;
  frm.Add("Radius", kFieldText);
  frm.Add("Center", kFieldBytes);
  frm.Add("Count", kFieldInt32);
  frm.Add("Reserved1", kFieldText);
  frm.Add("Reserved2", kFieldBytes);
  return file.CreateTable("EBL", ebl) != nullptr && file.CreateTable("FRM", frm) != nullptr;
}

bool HasToolTables(const std::string& path) {
  DataSource file;
  return file.Open(path) && file.FindTable("EBL") != nullptr && file.FindTable("FRM") != nullptr;
}

bool SetTextField(FeatureTable& table, const char* field, const std::string& text) {
  int32_t at = -1;
  return table.FieldIndex(field, at) && table.SetText(at, text);
}

// The rhumb line between two world points in centimetres.
void RhumbBetween(IntPoint a, IntPoint b, double& courseDeg, double& distanceM) {
  // World points are whole centimetres and the projection takes metres, so 12345 becomes 123.45;
  // dividing by a double keeps the fraction.
  double lonA = 0, latA = 0, lonB = 0, latB = 0;
  NavMercator().Inverse(a.x / 100.0, a.y / 100.0, lonA, latA);
  NavMercator().Inverse(b.x / 100.0, b.y / 100.0, lonB, latB);
  NavEllipsoid().RhumbInverse(latA, lonA, latB, lonB, courseDeg, distanceM);
}

}  // namespace

EBLs::EBLs(std::string folder, FRMs& rings)
    : folder_(folder.empty() ? InAppFolder("userdb/") : std::move(folder)), rings_(rings) {}

EBLs::~EBLs() = default;

bool EBLs::open() const {
  MutexLock lock(mutex);
  return open_;
}

bool EBLs::Open(bool create) {
  if (open()) return true;
  if (create) {
    bool made = false;
    // `made` tells a file created just now, which needs no reading, from one that was there
    // already and goes on to Load.
    if (!DataSource::ReadyFile(FilePath(), "the user-tool file", true, HasToolTables, CreateToolTables, &made)) {
      return false;
    }
    if (made) {
      {
        // The inner scope releases this store's mutex before the rings are told, so it is not held
        // during a call into the other store.
        MutexLock lock(mutex);
        lines.clear();
        open_ = true;
      }
      rings_.MarkOpenEmpty();
      return true;
    }
  }
  Load();
  return open();
}

int32_t EBLs::Add() {
  if (!Open(true)) return 0;
  const std::string file = FilePath();
  // The id is picked here, above every id the store knows of, so that the
  // window has it at once; the file's row takes it, or a free one.
  auto row = std::make_shared<int32_t>(0);
  {
    // With rows 3 and 7 loaded, highestId_ is 7 and the new line gets 8.
    MutexLock lock(mutex);
    *row = highestId_ + 1;
  }
  const auto inMemory = [this, row] {
    auto line = std::make_unique<EBL>();
    MutexLock lock(mutex);
    line->id = *row;
    highestId_ = std::max(highestId_, *row);
    lines.push_back(std::move(line));
  };
  // The number is shared through `row` because this step may change it. If 8 is taken and 9 is
  // free, MoveRow notes 8 -> 9 and a line already in memory is renumbered; when the file is
  // written first, inMemory runs later and reads 9 from `row`.
  const auto work = [this, row](DataSource& tools, FeatureTable& table) {
    const int32_t free = FreeRowId(tools, table, *row);
    const bool ok = free > 0 && table.BeginInsertAs(free) &&
                    SetTextField(table, "Distance", StoredDoubleText(kPlaceholderDistance));
    if (!ok || table.Commit() != free) return false;
    MutexLock lock(mutex);
    if (free != *row) MoveRow(*row, free);
    *row = free;
    return true;
  };
  if (!ListWrites().Change(file, "a new bearing line", inMemory,
                           [file, work] { return WriteListTable(file, "EBL", work); }))
    return -1;
  // The writer may be changing the number at this moment, so it is read under the mutex.
  MutexLock lock(mutex);
  return *row;
}

void EBLs::MoveRow(int32_t from, int32_t to) {
  // Raised so that the next Add does not hand out the number this row has just taken.
  highestId_ = std::max(highestId_, to);
  movedIds_[from] = to;
  for (const auto& line : lines) {
    if (line->id == from) line->id = to;
  }
}

int32_t EBLs::RowOf(int32_t id) const {
  MutexLock lock(mutex);
  return MovedRowId(movedIds_, id);
}

// The pointer is good only while the caller holds the mutex, since a removal or a load destroys
// the line.
EBL* EBLs::Find(int32_t id) {
  const int32_t row = MovedRowId(movedIds_, id);
  for (const auto& l : lines) {
    if (l->id == row) return l.get();
  }
  return nullptr;
}

bool EBLs::Move(int32_t id, const std::vector<IntPoint>& points) {
  EBL saved;
  {
    MutexLock lock(mutex);
    EBL* line = Find(id);
    if (line == nullptr) return false;
    if (points.empty()) return true;
    line->origin = points[0];
    // With one point, or more than two, only the origin moves, and only in memory; bearing, length
    // and row stay as they were.
    if (points.size() != 2) return true;
    line->end = points[1];
    RhumbBetween(line->origin, line->end, line->azimuthDeg, line->distanceM);
    // A copy lets the row be written later without the lock, with the values of this very move.
    saved = *line;
  }
  if (!Open(true)) return false;
  const std::string file = FilePath();
  const auto work = [this, id, saved](DataSource&, FeatureTable& table) {
    // Looked up when the row is written, not when the move is queued: an Add queued earlier may
    // have moved the row by then.
    const int32_t row = RowOf(id);
    std::vector<uint8_t> geom;
    AppendListPoint(geom, saved.origin);
    AppendListPoint(geom, saved.end);
    int32_t geomAt = -1;
    // The chain stops at the first field that fails, so Commit is reached only with all three set.
    return table.BeginUpdate(row) && SetTextField(table, "Distance", StoredDoubleText(saved.distanceM)) &&
           SetTextField(table, "Azi", StoredDoubleText(saved.azimuthDeg)) && table.FieldIndex("GEOM", geomAt) &&
           table.SetBlob(geomAt, geom) && table.Commit() == row;
  };
  return ListWrites().Change(file, "the bearing line " + std::to_string(id) + " as placed", {},
                             [file, work] { return WriteListTable(file, "EBL", work); });
}

bool EBLs::Remove(int32_t id) {
  if (!open()) Load();
  if (!open()) return false;
  {
    MutexLock lock(mutex);
    // An unknown id is refused here, before any write is queued.
    if (Find(id) == nullptr) return false;
  }
  const std::string file = FilePath();
  const auto inMemory = [this, id] {
    MutexLock lock(mutex);
    // Searched again because the lock was released since the check; if the line has gone
    // meanwhile, the null pointer matches no element and nothing is erased.
    const EBL* line = Find(id);
    std::erase_if(lines, [line](const auto& l) { return l.get() == line; });
  };
  // Not behind the window the row goes first: a line whose row stays must
  // stay in memory too, or it would come back at the next load.
  const auto work = [this, id](DataSource&, FeatureTable& table) { return table.Delete(RowOf(id)); };
  return ListWrites().Change(file, "the deletion of the bearing line " + std::to_string(id), inMemory,
                             [file, work] { return WriteListTable(file, "EBL", work); });
}

void EBLs::Load() {
  // Rendering is paused because loading destroys every EBL object and makes new ones.
  RunWithRenderPaused([this] { LoadFile(); });
}

void EBLs::LoadFile() {
  MutexLock lock(mutex);
  lines.clear();
  // Stays false on the early return below, which is how Open and Remove learn that the load
  // failed.
  open_ = false;
  highestId_ = 0;
  movedIds_.clear();
  DataSource file;
  FeatureTable* table = file.Open(FilePath()) ? file.FindTable("EBL") : nullptr;
  const FieldList* fields = table != nullptr ? table->Fields() : nullptr;
  FeatureCursor cursor;
  if (fields == nullptr || !table->Query(FeatureFilter{}, cursor, fields, false, false)) return;
  std::vector<int32_t> placeholders;
  while (cursor.Next()) {
    // New lines take ids above every row's, a placeholder's too.
    highestId_ = std::max(highestId_, cursor.Id());
    const double distance = cursor.GetDoubleAt(fields->IndexOf("Distance"));
    // The distance is stored as text, so -1 is recognised within a small tolerance; a measured
    // length is never negative.
    if (std::fabs(distance - kPlaceholderDistance) <= 1e-6) {
      placeholders.push_back(cursor.Id());
      continue;
    }
    auto line = std::make_unique<EBL>();
    line->id = cursor.Id();
    line->distanceM = distance;
    line->azimuthDeg = cursor.GetDoubleAt(fields->IndexOf("Azi"));
    const std::vector<IntPoint> ends = DecodeListPoints(cursor.GetBlobAt(fields->IndexOf("GEOM")));
    // A row with fewer than two points keeps kUnsetCoordinate for the ends it lacks.
    if (ends.size() > 0) line->origin = ends[0];
    if (ends.size() > 1) line->end = ends[1];
    lines.push_back(std::move(line));
  }
  cursor.Close();
  // Deleted only after the cursor is closed, so the table does not change while it is being read.
  // A row that cannot be deleted is skipped again at the next load.
  for (const int32_t id : placeholders) table->Delete(id);
  open_ = true;
}

// Empties memory only; the file keeps its rows, and the next Open reads them back.
void EBLs::Clear() {
  MutexLock lock(mutex);
  lines.clear();
  open_ = false;
}

EBLs& BearingLines() {
  static EBLs store("", RangeRings());
  return store;
}

}  // namespace Velmar

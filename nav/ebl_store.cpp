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
    if (!DataSource::ReadyFile(FilePath(), "the user-tool file", true, HasToolTables, CreateToolTables, &made)) {
      return false;
    }
    if (made) {
      {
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
  auto line = std::make_unique<EBL>();
  if (!Open(true)) return 0;
  MutexLock lock(mutex);
  line->id = static_cast<int32_t>(lines.size()) + 1;
  DataSource file;
  FeatureTable* table = file.Open(FilePath()) ? file.FindTable("EBL") : nullptr;
  if (table == nullptr || !file.Exec("begin")) return -1;
  const bool ok = table->BeginInsert() && SetTextField(*table, "Distance", StoredDoubleText(kPlaceholderDistance));
  const int32_t row = ok ? table->Commit() : 0;
  if (row < 1 || !file.Exec("commit")) {
    file.Exec("rollback");
    return -1;
  }
  line->id = row;
  lines.push_back(std::move(line));
  return row;
}

bool EBLs::Move(int32_t id, const std::vector<IntPoint>& points) {
  EBL* line = nullptr;
  {
    MutexLock lock(mutex);
    for (const auto& l : lines) {
      if (l->id == id) line = l.get();
    }
    if (line == nullptr) return false;
    if (points.empty()) return true;
    line->origin = points[0];
    if (points.size() != 2) return true;
    line->end = points[1];
    RhumbBetween(line->origin, line->end, line->azimuthDeg, line->distanceM);
  }
  if (!Open(true)) return false;
  bool saved = false;
  RunWithRenderPaused([&] { saved = SaveLine(*line); });
  return saved;
}

bool EBLs::SaveLine(const EBL& line) {
  MutexLock lock(mutex);
  DataSource file;
  FeatureTable* table = file.Open(FilePath()) ? file.FindTable("EBL") : nullptr;
  if (table == nullptr || !file.Exec("begin")) return false;
  std::vector<uint8_t> geom;
  AppendListPoint(geom, line.origin);
  AppendListPoint(geom, line.end);
  int32_t geomAt = -1;
  const bool ok = table->BeginUpdate(line.id) && SetTextField(*table, "Distance", StoredDoubleText(line.distanceM)) &&
                  SetTextField(*table, "Azi", StoredDoubleText(line.azimuthDeg)) && table->FieldIndex("GEOM", geomAt) &&
                  table->SetBlob(geomAt, geom);
  if (!ok || table->Commit() != line.id || !file.Exec("commit")) {
    file.Exec("rollback");
    return false;
  }
  return true;
}

bool EBLs::Remove(int32_t id) {
  if (!open()) Load();
  if (!open()) return false;
  MutexLock lock(mutex);
  const auto it = std::find_if(lines.begin(), lines.end(), [id](const auto& l) { return l->id == id; });
  if (it == lines.end()) return false;
  // The row goes first: a line whose row stays must stay in memory too, or it
  // would come back at the next load.
  DataSource file;
  FeatureTable* table = file.Open(FilePath()) ? file.FindTable("EBL") : nullptr;
  if (table == nullptr || !table->Delete(id)) return false;
  lines.erase(it);
  return true;
}

void EBLs::Load() {
  RunWithRenderPaused([this] { LoadFile(); });
}

void EBLs::LoadFile() {
  MutexLock lock(mutex);
  lines.clear();
  open_ = false;
  DataSource file;
  FeatureTable* table = file.Open(FilePath()) ? file.FindTable("EBL") : nullptr;
  const FieldList* fields = table != nullptr ? table->Fields() : nullptr;
  FeatureCursor cursor;
  if (fields == nullptr || !table->Query(FeatureFilter{}, cursor, fields, false, false)) return;
  std::vector<int32_t> placeholders;
  while (cursor.Next()) {
    const double distance = cursor.GetDoubleAt(fields->IndexOf("Distance"));
    if (std::fabs(distance - kPlaceholderDistance) <= 1e-6) {
      placeholders.push_back(cursor.Id());
      continue;
    }
    auto line = std::make_unique<EBL>();
    line->id = cursor.Id();
    line->distanceM = distance;
    line->azimuthDeg = cursor.GetDoubleAt(fields->IndexOf("Azi"));
    const std::vector<IntPoint> ends = DecodeListPoints(cursor.GetBlobAt(fields->IndexOf("GEOM")));
    if (ends.size() > 0) line->origin = ends[0];
    if (ends.size() > 1) line->end = ends[1];
    lines.push_back(std::move(line));
  }
  cursor.Close();
  for (const int32_t id : placeholders) table->Delete(id);
  open_ = true;
}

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

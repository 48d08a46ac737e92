#include "nav/range_ring_store.h"

#include <algorithm>
#include <cmath>

#include "core/data_source.h"
#include "core/ellipsoid.h"
#include "core/engine_state.h"
#include "core/feature_cursor.h"
#include "core/feature_table.h"
#include "core/file_util.h"
#include "core/home.h"
#include "core/list_writer.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "core/planar.h"
#include "nav/list_file.h"
#include "nav/nav_projection.h"

namespace Velmar {

namespace {

// The rhumb-line distance in metres between two world points in centimetres.
double RhumbDistanceCm(IntPoint a, IntPoint b) {
  double lonA = 0, latA = 0, lonB = 0, latB = 0;
  NavMercator().Inverse(a.x / 100.0, a.y / 100.0, lonA, latA);
  NavMercator().Inverse(b.x / 100.0, b.y / 100.0, lonB, latB);
  double course = 0, distance = 0;
  NavEllipsoid().RhumbInverse(latA, lonA, latB, lonB, course, distance);
  return distance;
}

// True when a circle of radius r metres round c (metres) reaches an edge of
// the world square.
bool ReachesWorldEdge(PointD c, double r) {
  const double w = kWorldHalfSideM;
  const PointD corners[] = {{-w, -w}, {w, -w}, {w, w}, {-w, w}, {-w, -w}};
  for (int i = 0; i < 4; ++i) {
    double distance = 0;
    PointD foot;
    DistanceToSegment(c, corners[i], corners[i + 1], distance, foot);
    if (r >= std::fabs(distance)) return true;
  }
  return false;
}

}  // namespace

double FRM::DistanceFromCentreM(IntPoint p) const { return RhumbDistanceCm(centre, p); }

bool FRM::HitRing(double toleranceCm, IntPoint p) {
  const double dCm = DistanceFromCentreM(p) * 100.0;
  const double spacingCm = double(spacingNm) * kMetresPerNm * 100.0;
  // The product in the walk's own order, so rounding gives its answer.
  const auto qualifies = [&](uint64_t i) {
    return toleranceCm > std::fabs(dCm - double(i) * double(spacingNm) * kMetresPerNm * 100.0);
  };
  // Only rings with |d - i x spacing| below the tolerance can qualify: start
  // at the first i with i x spacing above d - tolerance instead of walking
  // every ring of a count that may be four billion. Its neighbours are tried
  // too, as rounding may put the first on either side.
  // A spacing of zero or less has its least distance at the first ring.
  uint64_t first = 1;
  if (spacingCm > 0 && std::isfinite(spacingCm)) {
    const double from = std::floor((dCm - toleranceCm) / spacingCm);
    if (from > 1 && from <= double(count)) first = uint64_t(from);
    if (from > double(count)) first = uint64_t(count) + 1;  // past the last ring
  }
  for (uint64_t i = first; i <= count && i <= first + 2; ++i) {
    if (qualifies(i)) {
      ringGrabbed = true;
      selectedRing = uint32_t(i);
      return true;
    }
  }
  ringGrabbed = false;
  return false;
}

bool FRM::DragRing(IntPoint p) {
  const double d = DistanceFromCentreM(p);
  if (selectedRing == 0) return false;
  const double outerM = d / selectedRing * count;
  if (ReachesWorldEdge(PointD(centre.x / 100.0, centre.y / 100.0), outerM)) return false;
  spacingNm = static_cast<float>(d) / static_cast<float>(kMetresPerNm) / static_cast<float>(selectedRing);
  if (ringGrabbed) return false;
  return SaveSpacing();
}

bool FRM::SaveCentre() { return owner_.Save(*this, true); }

bool FRM::SaveSpacing() { return owner_.Save(*this, false); }

FRMs::FRMs(std::string folder) : folder_(folder.empty() ? InAppFolder("userdb/") : std::move(folder)) {}

FRMs::~FRMs() = default;

bool FRMs::open() const {
  MutexLock lock(mutex);
  return open_;
}

void FRMs::MarkOpenEmpty() {
  MutexLock lock(mutex);
  sets.clear();
  open_ = true;
}

FRM* FRMs::Find(int32_t id) {
  const int32_t row = MovedRowId(movedIds_, id);
  for (const auto& s : sets) {
    if (s->id == row) return s.get();
  }
  return nullptr;
}

bool FRMs::Open() {
  if (open()) return true;
  if (!FileExists(FilePath())) return false;
  Load();
  return open();
}

int32_t FRMs::RowOf(int32_t id) const {
  MutexLock lock(mutex);
  return MovedRowId(movedIds_, id);
}

void FRMs::MoveRow(int32_t from, int32_t to) {
  highestId_ = std::max(highestId_, to);
  movedIds_[from] = to;
  for (const auto& set : sets) {
    if (set->id == from) set->id = to;
  }
}

bool FRMs::Save(const FRM& set, bool centre) {
  const std::string file = FilePath();
  int32_t id = 0;
  IntPoint at;
  float spacingNm = 0;
  {
    MutexLock lock(mutex);
    id = set.id;
    at = set.centre;
    spacingNm = set.spacingNm;
  }
  const auto work = [this, id, centre, at, spacingNm](DataSource&, FeatureTable& table) {
    const int32_t row = RowOf(id);
    bool ok = table.BeginUpdate(row);
    int32_t field = -1;
    if (centre) {
      std::vector<uint8_t> blob;
      AppendListPoint(blob, at);
      ok = ok && table.FieldIndex("Center", field) && table.SetBlob(field, blob);
    } else {
      ok = ok && table.FieldIndex("Radius", field) && table.SetText(field, StoredDoubleText(spacingNm));
    }
    return ok && table.Commit() == row;
  };
  return ListWrites().Change(file, "the range rings " + std::to_string(id) + (centre ? " as moved" : " as resized"), {},
                             [file, work] { return WriteListTable(file, "FRM", work); });
}

int32_t FRMs::Add(float spacingNm, uint32_t count) {
  if (!Open()) return 0;
  const std::string file = FilePath();
  // The id is picked here, above every id the store knows of, so that the
  // window has it at once; the file's row takes it, or a free one.
  auto row = std::make_shared<int32_t>(0);
  {
    MutexLock lock(mutex);
    *row = highestId_ + 1;
  }
  const auto inMemory = [this, row, spacingNm, count] {
    auto set = std::make_unique<FRM>(*this, spacingNm, count);
    MutexLock lock(mutex);
    set->id = *row;
    highestId_ = std::max(highestId_, *row);
    sets.push_back(std::move(set));
  };
  const auto work = [this, row, spacingNm, count](DataSource& tools, FeatureTable& table) {
    const int32_t free = FreeRowId(tools, table, *row);
    int32_t radiusAt = -1, countAt = -1;
    const bool ok = free > 0 && table.BeginInsertAs(free) && table.FieldIndex("Radius", radiusAt) &&
                    table.SetText(radiusAt, StoredDoubleText(spacingNm)) && table.FieldIndex("Count", countAt) &&
                    table.SetInt(countAt, static_cast<int32_t>(count));
    if (!ok || table.Commit() != free) return false;
    MutexLock lock(mutex);
    if (free != *row) MoveRow(*row, free);
    *row = free;
    return true;
  };
  if (!ListWrites().Change(file, "new range rings", inMemory,
                           [file, work] { return WriteListTable(file, "FRM", work); }))
    return -1;
  MutexLock lock(mutex);
  return *row;
}

bool FRMs::MoveCentre(int32_t id, IntPoint centre) {
  FRM* set = nullptr;
  {
    MutexLock lock(mutex);
    set = Find(id);
    if (set == nullptr) return false;
    set->centre = centre;
  }
  if (Open()) set->SaveCentre();
  return true;
}

bool FRMs::Remove(int32_t id) {
  if (!Open()) return false;
  {
    MutexLock lock(mutex);
    if (Find(id) == nullptr) return false;
  }
  const std::string file = FilePath();
  const auto inMemory = [this, id] {
    MutexLock lock(mutex);
    const FRM* set = Find(id);
    std::erase_if(sets, [set](const auto& s) { return s.get() == set; });
  };
  // Not behind the window the row goes first: a set whose row stays must
  // stay in memory too, or it would come back at the next load.
  const auto work = [this, id](DataSource&, FeatureTable& table) { return table.Delete(RowOf(id)); };
  return ListWrites().Change(file, "the deletion of the range rings " + std::to_string(id), inMemory,
                             [file, work] { return WriteListTable(file, "FRM", work); });
}

void FRMs::Load() {
  RunWithRenderPaused([this] { LoadFile(); });
}

void FRMs::LoadFile() {
  MutexLock lock(mutex);
  sets.clear();
  open_ = false;
  highestId_ = 0;
  movedIds_.clear();
  DataSource file;
  FeatureTable* table = file.Open(FilePath()) ? file.FindTable("FRM") : nullptr;
  const FieldList* fields = table != nullptr ? table->Fields() : nullptr;
  FeatureCursor cursor;
  if (fields == nullptr || !table->Query(FeatureFilter{}, cursor, fields, false, false)) return;
  while (cursor.Next()) {
    highestId_ = std::max(highestId_, cursor.Id());
    auto set = std::make_unique<FRM>(*this, static_cast<float>(cursor.GetDoubleAt(fields->IndexOf("Radius"))),
                                     static_cast<uint32_t>(cursor.GetInt("Count")));
    set->id = cursor.Id();
    const std::vector<IntPoint> centre = DecodeListPoints(cursor.GetBlobAt(fields->IndexOf("Center")));
    if (!centre.empty()) set->centre = centre[0];
    sets.push_back(std::move(set));
  }
  open_ = true;
}

void FRMs::Clear() {
  RunWithRenderPaused([this] {
    MutexLock lock(mutex);
    sets.clear();
    open_ = false;
  });
}

FRMs& RangeRings() {
  static FRMs store;
  return store;
}

}  // namespace Velmar

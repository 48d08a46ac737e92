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

bool FRM::SaveCentre() {
  MutexLock lock(owner_.mutex);
  return owner_.SaveLocked(*this, true);
}

bool FRM::SaveSpacing() {
  MutexLock lock(owner_.mutex);
  return owner_.SaveLocked(*this, false);
}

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
  for (const auto& s : sets) {
    if (s->id == id) return s.get();
  }
  return nullptr;
}

bool FRMs::Open() {
  if (open()) return true;
  if (!FileExists(FilePath())) return false;
  Load();
  return open();
}

bool FRMs::SaveLocked(const FRM& set, bool centre) {
  DataSource file;
  FeatureTable* table = file.Open(FilePath()) ? file.FindTable("FRM") : nullptr;
  if (table == nullptr || !file.Exec("begin")) return false;
  bool ok = table->BeginUpdate(set.id);
  int32_t at = -1;
  if (centre) {
    std::vector<uint8_t> blob;
    AppendListPoint(blob, set.centre);
    ok = ok && table->FieldIndex("Center", at) && table->SetBlob(at, blob);
  } else {
    ok = ok && table->FieldIndex("Radius", at) && table->SetText(at, StoredDoubleText(set.spacingNm));
  }
  if (!ok || table->Commit() != set.id || !file.Exec("commit")) {
    file.Exec("rollback");
    return false;
  }
  return true;
}

int32_t FRMs::Add(float spacingNm, uint32_t count) {
  auto set = std::make_unique<FRM>(*this, spacingNm, count);
  if (!Open()) return 0;
  MutexLock lock(mutex);
  set->id = static_cast<int32_t>(sets.size()) + 1;
  DataSource file;
  FeatureTable* table = file.Open(FilePath()) ? file.FindTable("FRM") : nullptr;
  if (table == nullptr || !file.Exec("begin")) return -1;
  int32_t radiusAt = -1, countAt = -1;
  const bool ok = table->BeginInsert() && table->FieldIndex("Radius", radiusAt) &&
                  table->SetText(radiusAt, StoredDoubleText(spacingNm)) && table->FieldIndex("Count", countAt) &&
                  table->SetInt(countAt, static_cast<int32_t>(count));
  const int32_t row = ok ? table->Commit() : 0;
  if (row < 1 || !file.Exec("commit")) {
    file.Exec("rollback");
    return -1;
  }
  set->id = row;
  sets.push_back(std::move(set));
  return row;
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
  MutexLock lock(mutex);
  if (Find(id) == nullptr) return false;
  // The row goes first: a set whose row stays must stay in memory too, or it
  // would come back at the next load.
  DataSource file;
  FeatureTable* table = file.Open(FilePath()) ? file.FindTable("FRM") : nullptr;
  if (table == nullptr || !table->Delete(id)) return false;
  std::erase_if(sets, [id](const auto& s) { return s->id == id; });
  return true;
}

void FRMs::Load() {
  RunWithRenderPaused([this] { LoadFile(); });
}

void FRMs::LoadFile() {
  MutexLock lock(mutex);
  sets.clear();
  open_ = false;
  DataSource file;
  FeatureTable* table = file.Open(FilePath()) ? file.FindTable("FRM") : nullptr;
  const FieldList* fields = table != nullptr ? table->Fields() : nullptr;
  FeatureCursor cursor;
  if (fields == nullptr || !table->Query(FeatureFilter{}, cursor, fields, false, false)) return;
  while (cursor.Next()) {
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

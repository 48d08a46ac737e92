/*
 * Holds the chart corrections of a cloud list file in memory. LoadCorrectionList leaves the
 * download and the moment of loading to LoadCloudList, which calls back into Load. Load collects
 * the rows in a private vector and moves it in under the mutex, so readers see either the emptied
 * list or the complete new one. The store counts as loaded before the file is opened, so an
 * unreadable file is not tried again until Clear.
 */
#include "nav/correction_store.h"

#include <cstring>

#include "core/feature_cursor.h"
#include "core/planar.h"
#include "nav/cloud_list.h"
#include "nav/list_file.h"
#include "net/workspace.h"

namespace Velmar {

bool DecodeCorrectionLabel(std::span<const uint8_t> blob, CorrectionLabel& label) {
  if (blob.size() < 2) return false;
  const size_t n = size_t(blob[0]) | size_t(blob[1]) << 8;
  // With n = 5 the blob needs 17 bytes: 2 for the length, 5 of text and 10 of tail.
  if (n == 0 || blob.size() < 12 + n) return false;
  const uint8_t* tail = blob.data() + 2 + n;
  CorrectionLabel decoded;
  decoded.text.assign(reinterpret_cast<const char*>(blob.data() + 2), n);
  const uint32_t sizeBits =
      uint32_t(tail[0]) | uint32_t(tail[1]) << 8 | uint32_t(tail[2]) << 16 | uint32_t(tail[3]) << 24;
  std::memcpy(&decoded.size, &sizeBits, sizeof decoded.size);
  decoded.bold = tail[4] == 1;
  decoded.italic = tail[5] == 1;
  decoded.horizontal = tail[6];
  decoded.vertical = tail[7];
  decoded.dx = static_cast<int8_t>(tail[8]);
  decoded.dy = static_cast<int8_t>(tail[9]);
  label = std::move(decoded);
  return true;
}

CorrectionStore::CorrectionStore(Workspace* workspace) : workspace_(workspace) {}

CorrectionStore::~CorrectionStore() = default;

// Resolved on each use, so constructing the global store does not touch the shared workspace.
Workspace& CorrectionStore::workspace() const { return workspace_ != nullptr ? *workspace_ : Workspace::Instance(); }

bool CorrectionStore::LoadCorrectionList() {
  return LoadCloudList(workspace(), kCorrectionFile, loaded_.load(), [this] { Load(); });
}

void CorrectionStore::Clear() {
  MutexLock lock(mutex);
  loaded_.store(false);
  corrections.clear();
}

void CorrectionStore::Load() { Load(workspace().DataPath(kCorrectionFile)); }

void CorrectionStore::Load(const std::string& path) {
  Clear();
  loaded_.store(true);
  ListFile::CheckBeforeLoad(path);
  ListFile list;
  FeatureCursor cursor;
  if (!list.Open(path) || !list.QueryAll(cursor)) return;
  const FieldList& fields = *list.table()->Fields();
  std::vector<std::unique_ptr<Correction>> loaded;
  while (cursor.Next()) {
    auto c = std::make_unique<Correction>();
    c->id = cursor.Id();
    c->order = cursor.GetInt("OrderNumber");
    c->kind = static_cast<uint8_t>(cursor.GetInt("PRIM"));
    c->name = cursor.GetText("Name");
    c->last = cursor.GetInt64At(fields.IndexOf("Last"));
    c->scaleLimit = static_cast<uint32_t>(cursor.GetInt("Json"));
    c->points = DecodeListPoints(cursor.GetBlobAt(fields.IndexOf("GEOM")));
    if (c->kind == 1) {
      CorrectionLabel label;
      // A label that cannot be decoded leaves the pointer null; the correction itself is kept.
      if (DecodeCorrectionLabel(cursor.GetBlobAt(fields.IndexOf("Reserved2")), label)) {
        c->label = std::make_unique<CorrectionLabel>(std::move(label));
      }
    }
    c->bounds = PointsBounds(c->points);
    loaded.push_back(std::move(c));
  }
  // Taken only for the move, so readers are not held up while the file is read.
  MutexLock lock(mutex);
  corrections = std::move(loaded);
}

CorrectionStore& Corrections() {
  static CorrectionStore store;
  return store;
}

}  // namespace Velmar

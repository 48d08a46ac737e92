/*
 * Turns the rows of a list file into notices, each with its text, points, bounds and the spot for
 * its icon. Loading first empties the store, then reads and decodes into a local list without
 * holding the mutex, and takes it again just to move the result in. Readers under the mutex
 * therefore find an empty list or a complete one, not a half-filled one.
 */
#include "nav/notice_store.h"

#include "core/feature_cursor.h"
#include "core/planar.h"
#include "nav/cloud_list.h"
#include "nav/list_file.h"
#include "net/workspace.h"

namespace Velmar {

PointD NoticeAnchor(uint8_t kind, const std::vector<IntPoint>& points) {
  const RectI box = PointsBounds(points);
  // Two bounds near 2,000,000,000 centimetres add up to about 4,000,000,000, past the 32-bit
  // range, so the sum is taken in 64 bits and narrowed after halving.
  IntPoint c{static_cast<int32_t>((int64_t(box.left) + box.right) / 2),
             static_cast<int32_t>((int64_t(box.top) + box.bottom) / 2)};
  if (points.size() >= 2 && (kind == 2 || kind == 3)) {
    // Measured about the centre, so the arithmetic stays well inside 32 bits.
    std::vector<IntPoint> local(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      local[i] =
          IntPoint{static_cast<int32_t>(int64_t(points[i].x) - c.x), static_cast<int32_t>(int64_t(points[i].y) - c.y)};
    }
    RectI ringBox;
    const int32_t n = static_cast<int32_t>(local.size());
    const IntPoint a = kind == 2 ? PolylineMidpoint(local.data(), n) : PolygonLabelPoint(local.data(), n, ringBox);
    // The helper's answer is relative to the centre, so adding it to c returns to world
    // coordinates.
    c.x += a.x;
    c.y += a.y;
  }
  return PointD(c.x / 100.0, c.y / 100.0);
}

NoticeStore::NoticeStore(Workspace* workspace) : workspace_(workspace) {}

NoticeStore::~NoticeStore() = default;

Workspace& NoticeStore::workspace() const { return workspace_ != nullptr ? *workspace_ : Workspace::Instance(); }

bool NoticeStore::LoadNoticeList() {
  return LoadCloudList(workspace(), kNoticeFile, loaded_.load(), [this] { Load(); });
}

void NoticeStore::Clear() {
  MutexLock lock(mutex);
  loaded_.store(false);
  notices.clear();
  current = -1;
}

void NoticeStore::Load() { Load(workspace().DataPath(kNoticeFile)); }

void NoticeStore::Load(const std::string& path) {
  Clear();
  // Comes after Clear, which lowers the flag, and before the file is opened, so the early return
  // below still leaves it set.
  loaded_.store(true);
  ListFile::CheckBeforeLoad(path);
  ListFile list;
  FeatureCursor cursor;
  if (!list.Open(path) || !list.QueryAll(cursor)) return;
  const int32_t geomAt = list.table()->Fields()->IndexOf("GEOM");
  std::vector<std::unique_ptr<Notice>> loaded;
  while (cursor.Next()) {
    auto notice = std::make_unique<Notice>();
    notice->kind = static_cast<uint8_t>(cursor.GetInt("PRIM"));
    notice->json = cursor.GetText("Json");
    notice->points = DecodeListPoints(cursor.GetBlobAt(geomAt));
    notice->bounds = PointsBounds(notice->points);
    const PointD anchor = NoticeAnchor(notice->kind, notice->points);
    notice->anchorX = anchor.x;
    notice->anchorY = anchor.y;
    loaded.push_back(std::move(notice));
  }
  MutexLock lock(mutex);
  notices = std::move(loaded);
}

NoticeStore& Notices() {
  static NoticeStore store;
  return store;
}

}  // namespace Velmar

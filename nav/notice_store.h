#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/geo_types.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

class Workspace;

// The cloud's list file of navigational notices in the workspace.
inline constexpr const char* kNoticeFile = "announce.lst";

// One navigational notice: where it applies and its text, shown as it is.
struct Notice {
  uint8_t kind = 255;            // 1 point, 2 line, 3 area
  std::string json;              // the notice's text
  std::vector<IntPoint> points;  // world centimetres
  RectI bounds;
  double anchorX = 0;  // Mercator metres: where the notice's icon stands
  double anchorY = 0;
};

// Returns the anchor of a notice's points in Mercator metres: the centre of
// their bounds; for a line or area of two or more points the middle of the
// line's length or the label point of the ring.
PointD NoticeAnchor(uint8_t kind, const std::vector<IntPoint>& points);

// The notices of the cloud's "announce.lst", loaded once it is on disk and
// read by the notice layer and the chart window under mutex. UI thread.
class NoticeStore {
 public:
  // A store on that workspace (the process-wide one when null).
  explicit NoticeStore(Workspace* workspace = nullptr);
  ~NoticeStore();
  NoticeStore(const NoticeStore&) = delete;
  NoticeStore& operator=(const NoticeStore&) = delete;

  // Loads the list when it is on disk (true), queues its download when it is
  // listed in a version not on disk yet (LoadCloudList); loads nothing once
  // loaded.
  bool LoadNoticeList();
  // Clears and reads the workspace's file (or the list file at path); a
  // damaged file is set aside first (ListFile::CheckBeforeLoad), a file that
  // does not open leaves the store loaded and empty.
  void Load();
  void Load(const std::string& path);
  void Clear();

  bool loaded() const { return loaded_.load(); }

  mutable Mutex mutex;
  std::vector<std::unique_ptr<Notice>> notices GUARDED_BY(mutex);
  int32_t current GUARDED_BY(mutex) = -1;  // the notice the chart window moved to
  std::atomic<bool> hidden{false};         // the notice layer draws nothing while set

 private:
  Workspace& workspace() const;

  Workspace* workspace_;
  std::atomic<bool> loaded_{false};
};

NoticeStore& Notices();

}  // namespace Velmar

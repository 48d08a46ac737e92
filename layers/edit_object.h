#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/geo_types.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace PPU {

// The kinds of object being edited.
inline constexpr uint8_t kEditKindNone = 255;
inline constexpr uint8_t kEditKindPoint = 1;  // also the centre of a range-ring set
inline constexpr uint8_t kEditKindLine = 2;   // routes and EBLs
inline constexpr uint8_t kEditKindArea = 3;
inline constexpr uint8_t kEditKindCircle = 4;

// What a click does to the object being edited.
inline constexpr int32_t kEditModeNone = 0;
inline constexpr int32_t kEditModeAppend = 1;  // append at the end
inline constexpr int32_t kEditModeInsert = 2;  // insert before the selected vertex
inline constexpr int32_t kEditModeDrag = 3;    // drag the grabbed vertex

// The one object the user edits on the chart (a route, a mark, a range-ring
// set or an EBL), shared by the screens that start an edit, the coordinate
// blocks, the chart window's pointer handlers and the editing layers.
//
// Threads: everything is written on the UI thread. The layers of the chart
// image read `enabled`, `mode` and the cursor point from the render thread,
// so those are atomic or behind their own mutex; the rest is UI thread only.
class EditObject {
 public:
  EditObject();
  ~EditObject();
  EditObject(const EditObject&) = delete;
  EditObject& operator=(const EditObject&) = delete;

  // Empties the vertices, the selected indices and the attributes (to null);
  // kind none, not enabled, mode 0, id 0, no selected point. The cursor
  // point is kept.
  void Clear();
  // Adds the index to the selected indices while editing is enabled;
  // otherwise nothing.
  void SelectPointIndex(int32_t index);
  // Adds a vertex at pointM (world metres) by the mode and returns whether
  // one was added; index is the new vertex's index, -1 when none was added.
  // Refuses while not enabled, and for a point object that already has its
  // vertex (then mode drops to 0). Append puts it last; insert puts it before
  // the one selected vertex (exactly one valid index selected), and when the
  // attributes are an array also inserts {"maxv": 0, "xte": 0} there,
  // padding a shorter array with such entries first. Attributes that are
  // neither null nor an array are left as they are. Never throws.
  bool AddPoint(Velmar::PointD pointM, int32_t& index);

  // Where a click would place a vertex, world metres. Any thread.
  Velmar::PointD CursorPoint() const EXCLUDES(cursorMutex_);
  void SetCursorPoint(Velmar::PointD pointM) EXCLUDES(cursorMutex_);

  // Per-vertex attributes of route legs, {"maxv": number, "xte": number}
  // each, or null. UI thread.
  nlohmann::json& pointAttributes() { return *attributes_; }
  const nlohmann::json& pointAttributes() const { return *attributes_; }

  std::vector<Velmar::PointD> points;  // the vertices in order, world metres
  std::set<int32_t> selectedIndices;   // vertices selected in a coordinate list
  uint8_t kind = kEditKindNone;
  int32_t id = 0;              // the edited route, mark, range-ring set or EBL
  int32_t selectedPoint = -1;  // highlighted vertex, -1 none
  std::atomic<bool> enabled{false};
  std::atomic<int32_t> mode{kEditModeNone};

 private:
  bool InsertBeforeSelected(Velmar::PointD pointM, int32_t& index);

  mutable Velmar::Mutex cursorMutex_;
  Velmar::PointD cursorPoint_ GUARDED_BY(cursorMutex_);
  std::unique_ptr<nlohmann::json> attributes_;
};

// The process-wide edit state.
extern EditObject g_editObject;

}  // namespace PPU

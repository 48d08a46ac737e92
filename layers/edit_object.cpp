#include "layers/edit_object.h"

#include <nlohmann/json.hpp>

namespace PPU {

EditObject g_editObject;

namespace {

nlohmann::json EmptyLegAttributes() { return nlohmann::json{{"maxv", 0}, {"xte", 0}}; }

}  // namespace

EditObject::EditObject() : attributes_(std::make_unique<nlohmann::json>()) {}

EditObject::~EditObject() = default;

void EditObject::Clear() {
  points.clear();
  selectedIndices.clear();
  *attributes_ = nullptr;
  kind = kEditKindNone;
  enabled = false;
  mode = kEditModeNone;
  id = 0;
  selectedPoint = -1;
}

void EditObject::SelectPointIndex(int32_t index) {
  if (enabled) selectedIndices.insert(index);
}

bool EditObject::AddPoint(Velmar::PointD pointM, int32_t& index) {
  index = -1;
  if (!enabled) return false;
  if (kind == kEditKindPoint && !points.empty()) {
    mode = kEditModeNone;
    return false;
  }
  switch (mode.load()) {
    case kEditModeAppend:
      points.push_back(pointM);
      index = int32_t(points.size()) - 1;
      return true;
    case kEditModeInsert: return InsertBeforeSelected(pointM, index);
    default: return false;
  }
}

bool EditObject::InsertBeforeSelected(Velmar::PointD pointM, int32_t& index) {
  if (selectedIndices.size() != 1) return false;
  const int32_t i = *selectedIndices.begin();
  if (i < 0 || size_t(i) >= points.size()) return false;
  points.insert(points.begin() + i, pointM);
  // Appending adds no attribute entry, so the array may be shorter than the
  // vertex list: pad it so the new entry lands beside its vertex. Anything
  // but an array is left alone rather than thrown at the UI handler.
  nlohmann::json& attributes = *attributes_;
  if (attributes.is_array()) {
    while (attributes.size() < size_t(i)) attributes.push_back(EmptyLegAttributes());
    attributes.insert(attributes.begin() + i, EmptyLegAttributes());
  }
  index = i;
  return true;
}

Velmar::PointD EditObject::CursorPoint() const {
  Velmar::MutexLock lock(cursorMutex_);
  return cursorPoint_;
}

void EditObject::SetCursorPoint(Velmar::PointD pointM) {
  Velmar::MutexLock lock(cursorMutex_);
  cursorPoint_ = pointM;
}

}  // namespace PPU

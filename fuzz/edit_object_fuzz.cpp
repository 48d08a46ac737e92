// The edit state driven by arbitrary input: the first line is the JSON text
// of the per-vertex attributes (null when it does not parse), every further
// pair of bytes one operation (set the kind, mode or enabled flag, select an
// index, add a point, clear). Nothing may throw, an added vertex must sit at
// the index given back, and an array of attributes must never be shorter
// than the vertex it was last inserted beside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "layers/edit_object.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void AddAndCheck(PPU::EditObject& edit, uint8_t arg) {
  const size_t before = edit.points.size();
  const Velmar::PointD p{double(arg), -double(arg)};
  int32_t index = 7;
  const bool added = edit.AddPoint(p, index);
  Check(added == (index >= 0));
  Check(edit.points.size() == before + (added ? 1 : 0));
  if (!added) return;
  Check(size_t(index) < edit.points.size() && edit.points[size_t(index)].x == p.x);
  const nlohmann::json& attributes = edit.pointAttributes();
  if (edit.mode == PPU::kEditModeInsert && attributes.is_array()) Check(attributes.size() > size_t(index));
}

void Step(PPU::EditObject& edit, uint8_t op, uint8_t arg) {
  switch (op % 6) {
    case 0: edit.kind = arg % 5 == 0 ? PPU::kEditKindNone : arg % 5; break;
    case 1: edit.mode = int32_t(arg % 5); break;
    case 2: edit.enabled = (arg & 1) != 0; break;
    case 3: edit.SelectPointIndex(int32_t(int8_t(arg))); break;
    case 4: AddAndCheck(edit, arg); break;
    default: edit.Clear(); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view text = input.substr(0, newline);
  const std::string_view ops = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  PPU::EditObject edit;
  edit.pointAttributes() = nlohmann::json::parse(text, nullptr, false);
  if (edit.pointAttributes().is_discarded()) edit.pointAttributes() = nullptr;
  for (size_t i = 0; i + 1 < ops.size(); i += 2) Step(edit, uint8_t(ops[i]), uint8_t(ops[i + 1]));
  return 0;
}

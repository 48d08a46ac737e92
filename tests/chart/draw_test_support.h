#pragma once

// Helpers the draw-pass tests share: a dictionary of the attributes the
// passes read, cells built in a temporary folder, and a drawing transform
// that maps world centimetres one to one onto pixels.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chart/cell_writer.h"
#include "chart/vec_file.h"
#include "core/draw_transform.h"
#include "s52/s57_dictionary.h"
#include "tests/support/temp_folder.h"

namespace Velmar::testdata {

// Attribute codes of DrawDictionary.
enum DrawAttribute : int32_t {
  kDatsta = 1,
  kDatend,
  kPersta,
  kPerend,
  kObjnam,
  kNobjnm,
  kInform,
  kNinfom,
  kNatsur,
  kOrient,
  kValnmr,
  kHeight,
};

inline void AddAttribute(S57Dictionary& d, int32_t code, const std::string& acronym) {
  auto entry = std::make_unique<S57DictEntry>();
  entry->code = code;
  entry->acronym = acronym;
  d.attributesByCode[code] = entry.get();
  d.attributesByAcronym[acronym] = entry.get();
  d.attributes.push_back(std::move(entry));
}

inline void FillDrawDictionary(S57Dictionary& d) {
  const std::pair<int32_t, const char*> names[] = {
      {kDatsta, "DATSTA"}, {kDatend, "DATEND"}, {kPersta, "PERSTA"}, {kPerend, "PEREND"},
      {kObjnam, "OBJNAM"}, {kNobjnm, "NOBJNM"}, {kInform, "INFORM"}, {kNinfom, "NINFOM"},
      {kNatsur, "NATSUR"}, {kOrient, "ORIENT"}, {kValnmr, "VALNMR"}, {kHeight, "HEIGHT"},
  };
  for (const auto& [code, acronym] : names) AddAttribute(d, code, acronym);
}

// Writes cells into a temporary folder and opens them.
class CellFiles {
 public:
  bool Open(const CellWriter& writer, VECFile& cell) {
    std::string why;
    const std::string path = folder_.File("cell" + std::to_string(next_++) + ".vec");
    if (!writer.WriteFile(path, why)) {
      ADD_FAILURE() << why;
      return false;
    }
    const bool ok = cell.Open(path, nullptr, &why);
    if (!ok) ADD_FAILURE() << why;
    return ok;
  }

 private:
  TempFolder folder_{"pelorin-draw"};
  int next_ = 0;
};

inline CellWriter::Options PlainCellOptions() {
  CellWriter::Options o;
  o.cellBoxM = RectD(0, 0, 100, 100);
  return o;
}

// World centimetres become pixels unchanged (y not turned), no decimation.
inline void UseIdentityTransform() {
  g_drawTransform = DrawTransform();
  g_drawTransform.fwd[0] = 1;
  g_drawTransform.fwd[4] = 1;
  g_drawTransform.inv[0] = 1;
  g_drawTransform.inv[4] = 1;
  g_drawTransform.cmPerPixel = 1;
  g_drawTransform.tolerance = 1;
}

// The offsets of the features of a group, in index order: the feature record
// for points, the geometry record (offset, size) for lines and areas.
struct FeatureRef {
  int64_t featureOffset = 0;
  int32_t geometryOffset = 0;
  int32_t geometrySize = 0;
  IntPoint position;
};

inline std::vector<FeatureRef> GroupFeatures(const VECFile& cell, int32_t group) {
  std::vector<FeatureRef> out;
  VECFile::Iterator it;
  it.Init(cell, cell.groups()[size_t(group)]);
  while (it.Next()) {
    FeatureRef f;
    f.featureOffset = it.FeatureOffset();
    if (cell.groups()[size_t(group)].primitive == 1) {
      f.position = it.Position();
    } else {
      f.geometryOffset = it.GeometryOffset();
      f.geometrySize = it.GeometrySize();
    }
    out.push_back(f);
  }
  return out;
}

}  // namespace Velmar::testdata

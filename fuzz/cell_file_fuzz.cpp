// Any bytes opened as a chart cell: the open must refuse or accept cleanly,
// and everything an accepted cell holds must walk, read and build without
// reading past a buffer: every group forwards, backwards and by rectangle,
// every feature record and geometry record, the whole-cell check, the
// polygons, the coverage walk,
// the lookups and the feature mask. The input is opened without a key and
// with the seeds' key, so enciphered seeds reach past the checksum.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "chart/cell_cipher_key.h"
#include "chart/feature_mask.h"
#include "chart/vec_file.h"
#include "core/geometry_i.h"

namespace {

using Velmar::VECFile;

// The cell is read by path, so the input goes to an in-memory file.
const std::string& InputPath(int& fd) {
  static int memfd = memfd_create("cell_file_fuzz", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(memfd);
  fd = memfd;
  return path;
}

const Velmar::FeatureMask& Mask() {
  static const Velmar::FeatureMask mask = [] {
    Velmar::FeatureMask m;
    for (uint32_t n = 0; n < 8; ++n) {
      m.points.insert({n, 10, 1});
      m.lines.insert({n, 10, 1});
      m.areas.insert({n, 10, 1});
    }
    m.soundings[{100, 1, 2}] = {{200, 200}};
    return m;
  }();
  return mask;
}

void ReadEntry(const VECFile& cell, const Velmar::ObjectGroup& group, const VECFile::Iterator& it) {
  Velmar::CellRecords& r = Velmar::g_cellRecords;
  if (cell.ReadFeature(it.FeatureOffset(), r.feature)) {
    bool flags[32];
    for (size_t i = 0; i < r.feature.AttributeCount(); ++i) r.feature.GetFlags(r.feature.AttributeAt(i).first, flags);
  }
  if (group.primitive == 1) return;
  const bool ok = group.primitive == 3 ? r.area.Read(cell, it.GeometryOffset(), it.GeometrySize())
                                       : r.area.ReadLine(cell, it.GeometryOffset(), it.GeometrySize());
  if (ok) cell.BuildPolygon();
  if (const Velmar::CellFeatureMask* m = cell.mask()) {
    m->IsMasked(group.primitive, it.GeometryOffset());
    m->IsSoundingMasked(static_cast<int32_t>(it.FeatureOffset()), it.Position().x, it.Position().y);
  }
}

void WalkCell(VECFile& cell) {
  std::string why;
  cell.CheckRecords(&why);
  int budget = 20000;  // entries read per input, so one input stays quick
  for (const Velmar::ObjectGroup& group : cell.groups()) {
    VECFile::Iterator it;
    it.Init(cell, group);
    while (budget-- > 0 && it.Next()) ReadEntry(cell, group, it);
    it.reversed = true;
    it.Rewind();
    while (budget-- > 0 && it.Next()) {
    }
    const Velmar::RectI& b = group.box;
    it.InitInRect(cell, group, Velmar::RectI{b.left, b.top, b.left / 2 + b.right / 2, b.top / 2 + b.bottom / 2});
    while (budget-- > 0 && it.Next()) {
    }
  }
  cell.ForEachCoverage(
      7, [](const Velmar::GeometryI&, uint8_t) { return true; }, nullptr);
  cell.LoadLookups(nullptr);
  cell.BindMask(Mask());
  VECFile::KeyTable keys;
  cell.ReadKeyTable(keys);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = -1;
  const std::string& path = InputPath(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  std::array<uint8_t, Velmar::CellCipherKey::kKeySize> keyBytes{};
  for (size_t i = 0; i < keyBytes.size(); ++i) keyBytes[i] = static_cast<uint8_t>(37 + i * 11);
  static const Velmar::CellCipherKey key(keyBytes);
  VECFile cell;
  if (cell.Open(path, nullptr)) WalkCell(cell);
  if (cell.Open(path, &key)) WalkCell(cell);
  return 0;
}

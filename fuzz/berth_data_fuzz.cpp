// Any bytes opened as a chart cell: the berth data and the feature set around
// a position are built from what the cell holds without reading past a
// buffer, every berth part has two points or more and the parts add up to the
// points held.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "chart/vec_file.h"
#include "core/mercator.h"
#include "layers/area_feature_set.h"
#include "layers/berth_cache.h"

namespace {

const std::string& InputPath(int& fd) {
  static int memfd = memfd_create("berth_data_fuzz", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(memfd);
  fd = memfd;
  return path;
}

void CheckBerths(const Velmar::BerthData& set) {
  size_t total = 0;
  for (const int32_t n : set.partSizes) {
    if (n < 2) std::abort();
    total += size_t(n);
  }
  if (total != set.points.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = -1;
  const std::string& path = InputPath(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  Velmar::VECFile cell;
  if (!cell.Open(path, nullptr)) return 0;
  const auto set = Velmar::BuildBerthData(cell);
  CheckBerths(*set);
  // Around the middle of the cell's box, and around a corner of it.
  double lon = 0, lat = 0;
  const Velmar::RectD& box = cell.cellBoxM();
  Velmar::Mercator::Wgs84().Inverse((box.left + box.right) / 2, (box.top + box.bottom) / 2, lon, lat);
  for (int i = 0; i < 2; ++i) {
    const auto around = Velmar::QueryCellFeaturesAround(cell, nullptr, lon, lat);
    if (!around || around->segments.size() % 2 != 0 || around->soundings.size() % 3 != 0) std::abort();
    Velmar::Mercator::Wgs84().Inverse(box.left, box.top, lon, lat);
  }
  return 0;
}

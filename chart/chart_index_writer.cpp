/*
 * Serialises catalogue cells, SCAMIN entries and feature masks into byte vectors and puts finished
 * bytes on disk. The Build methods replace whatever out held with a header and then append fields
 * in a fixed order, counts ahead of the items they count. They touch no file; the caller passes
 * the result to WriteFile. AppendCoverageSection only appends, which lets BuildCatalog add it
 * behind its records.
 */
#include "chart/chart_index_writer.h"

#include <cstring>

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <utility>

#include "chart/cell_layout.h"
#include "core/file_util.h"
#include "core/pending_file.h"

namespace Velmar {

namespace {

using CellLayout::AppendF64;
using CellLayout::AppendI32;
using CellLayout::AppendU16;

constexpr uint32_t kMaxRecordSize = 256;
// The bytes of a record apart from name and padding, without the size field itself: 4 single
// bytes, 32 for the box, 2 for the name length and 16 for the four closing integers make 54. A
// field added to the record must be added here too.
constexpr uint32_t kRecordFixedSize = 54;

void AppendKey(std::vector<uint8_t>& out, const FeatureKey& key) {
  AppendI32(out, static_cast<int32_t>(key.number));
  AppendU16(out, key.part1);
  AppendU16(out, key.part2);
}

// A key record: the key and 12 bytes the reader does not use.
void AppendKeyRecord(std::vector<uint8_t>& out, const FeatureKey& key) {
  AppendKey(out, key);
  out.insert(out.end(), 12, 0);
}

}  // namespace

bool ChartIndexWriter::BuildCatalog(uint8_t ellipsoidKind, const std::vector<CellEntry>& cells,
                                    std::vector<uint8_t>& out, std::string& why, uint32_t paddingBytes) {
  out = {'C', 'A', 'T', ellipsoidKind, 0, 0, 0, 0};
  AppendI32(out, static_cast<int32_t>(cells.size()));
  for (const CellEntry& cell : cells) {
    // Summed in 64 bits so that a huge paddingBytes cannot wrap round and pass the test. Without
    // padding a name may have up to 202 bytes, as 54 + 202 = 256.
    const uint64_t size = uint64_t{kRecordFixedSize} + cell.name.size() + paddingBytes;
    if (size > kMaxRecordSize) {
      // At this point out already holds the header and the records of the earlier cells, so after
      // false the caller must not use it.
      why = "the record of cell " + cell.name + " would be longer than 256 bytes";
      return false;
    }
    AppendI32(out, static_cast<int32_t>(size));
    out.push_back(cell.dataKind);
    out.push_back(cell.usageBand);
    out.push_back(cell.hidden);
    out.push_back(cell.transparent);
    AppendF64(out, cell.boxM.left);
    AppendF64(out, cell.boxM.top);
    AppendF64(out, cell.boxM.right);
    AppendF64(out, cell.boxM.bottom);
    AppendU16(out, static_cast<uint16_t>(cell.name.size()));
    out.insert(out.end(), cell.name.begin(), cell.name.end());
    AppendI32(out, static_cast<int32_t>(cell.compilationScale));
    AppendI32(out, cell.smallestDisplayScale);
    AppendI32(out, cell.largestDisplayScale);
    AppendI32(out, cell.drawOrder);
    out.insert(out.end(), paddingBytes, 0);
  }
  AppendCoverageSection(cells, out);
  return true;
}

void ChartIndexWriter::AppendCoverageSection(const std::vector<CellEntry>& cells, std::vector<uint8_t>& out) {
  // The records are built first because their number and each one's size are written ahead of
  // their bytes, and both are known only once oversized records are left out.
  std::vector<std::vector<uint8_t>> records;
  for (const CellEntry& cell : cells) {
    if (cell.coverage == nullptr) continue;
    std::vector<uint8_t> record;
    AppendCoverageRecord(cell.name, *cell.coverage, record);
    // Past the readers' bound the cell's coverage is left to its file.
    if (record.size() <= kMaxCoverageRecordBytes) records.push_back(std::move(record));
  }
  // With no record not even the magic is written, and the catalogue ends after its last cell
  // record.
  if (records.empty()) return;
  out.insert(out.end(), std::begin(kCoverageSectionMagic), std::end(kCoverageSectionMagic));
  AppendI32(out, static_cast<int32_t>(records.size()));
  for (const std::vector<uint8_t>& record : records) {
    AppendI32(out, static_cast<int32_t>(record.size()));
    out.insert(out.end(), record.begin(), record.end());
  }
}

void ChartIndexWriter::BuildScaminTable(const std::vector<ScaminEntry>& entries, std::vector<uint8_t>& out) {
  out = {'S', 'M', 'C', 0, 0, 0, 0, 0};
  AppendI32(out, static_cast<int32_t>(entries.size()));
  // Each entry takes 9 bytes with no alignment between them, so two entries after the 12-byte
  // header give 30 bytes.
  for (const ScaminEntry& e : entries) {
    AppendI32(out, e.objectClass);
    AppendI32(out, e.scamin);
    out.push_back(e.primitive);
  }
}

void ChartIndexWriter::BuildFeatureMask(int32_t version, const FeatureMask& mask, std::vector<uint8_t>& out) {
  out = {'F', 'T', 'B', 0};
  AppendI32(out, version);
  // All four counts stand before the first record, in the order in which the groups follow:
  // points, soundings, lines, areas.
  AppendI32(out, static_cast<int32_t>(mask.points.size()));
  AppendI32(out, static_cast<int32_t>(mask.soundings.size()));
  AppendI32(out, static_cast<int32_t>(mask.lines.size()));
  AppendI32(out, static_cast<int32_t>(mask.areas.size()));
  for (const FeatureKey& key : mask.points) AppendKeyRecord(out, key);
  for (const auto& [key, positions] : mask.soundings) {
    AppendKey(out, key);
    // Unlike the fixed 20-byte key records, a sounding's length varies, so its position count must
    // precede the points: three positions take 8 + 4 + 24 = 36 bytes.
    AppendI32(out, static_cast<int32_t>(positions.size()));
    for (const IntPoint& p : positions) {
      AppendI32(out, p.x);
      AppendI32(out, p.y);
    }
  }
  for (const FeatureKey& key : mask.lines) AppendKeyRecord(out, key);
  for (const FeatureKey& key : mask.areas) AppendKeyRecord(out, key);
}

bool ChartIndexWriter::WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& why) {
  // Written beside its place and put there whole and flushed: a power cut
  // leaves the old file or the new one, never an empty one by its name.
  const size_t slash = path.rfind('/');
  // The folder keeps its slash: "data/cells.cat" splits into "data/" and "cells.cat", and a bare
  // name gets an empty folder.
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // What stands in its place and is no file (a folder, a pipe) is left as
  // it is: never replaced by the rename.
  struct stat st {};
  // lstat looks at a link itself, not its target, so even a link to a folder passes here and is
  // replaced. When lstat fails, as for a path not there yet, the write goes on.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    why = "cannot create " + path + ": " + (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    return false;
  }
  PendingFile file;
  std::string reason;
  if (!file.Open(RunTemporaryPath(folder, name), reason)) {
    why = "cannot create " + path + ": " + reason;
    return false;
  }
  // The order matters: the first step that fails ends the chain, so a file that was not fully
  // written and finished is not moved over the old one.
  if (!file.Write(bytes.data(), bytes.size()) || !file.Finish() || !file.MoveTo(path)) {
    why = "cannot write " + path + ": " + file.why();
    return false;
  }
  return true;
}

}  // namespace Velmar

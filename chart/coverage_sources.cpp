/*
 * Turns the map of cell names, file identities and hashes into a checksummed byte record and back,
 * and decides whether a catalogue entry still matches its cell file. Writing goes through
 * SerializeCoverageSources to ChartIndexWriter::WriteFile; reading goes through
 * ParseCoverageSources, whose failures ReadCoverageSources turns into an empty map.
 * CoverageVouched finds no cell in an empty map, so damage costs a fresh read of the cells and
 * never yields a wrong match.
 */
#include "chart/coverage_sources.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "chart/cell_layout.h"
#include "chart/cell_outlines.h"
#include "chart/chart_index_writer.h"

namespace Velmar {

namespace {

// "CSR" and the version, a u32 count, the entries, then the XXH64 of all
// that precedes it: a record cut short or torn never parses.
constexpr uint8_t kMagic[4] = {'C', 'S', 'R', 1};
// An entry without its name: a u16 name length, then four identity fields and the record hash of 8
// bytes each, 42 bytes in all.
constexpr size_t kEntryFixedBytes = 2 + 5 * 8;

// Shifting puts the low byte first whatever the host's byte order; GetU64 undoes exactly this.
void PutU64(uint64_t v, std::vector<uint8_t>& out) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t GetU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool Fail(std::string& why, const char* reason) {
  why = reason;
  return false;
}

}  // namespace

// The order of the box sides and the seed 0 are part of the stored format: changing either makes
// every hash already on disk mismatch.
uint64_t CellRecordHash(const std::string& name, const RectD& boxM, const CellOutline& outline) {
  std::vector<uint8_t> record;
  for (const double v : {boxM.left, boxM.top, boxM.right, boxM.bottom}) CellLayout::AppendF64(record, v);
  AppendCoverageRecord(name, outline, record);
  return XXH64(record.data(), record.size(), 0);
}

bool SameCellFile(const FileIdentity& a, const FileIdentity& b) {
  return a.inode == b.inode && a.sizeBytes == b.sizeBytes && a.modifiedNs == b.modifiedNs &&
         a.changedNs == b.changedNs;
}

bool CoverageVouched(const CoverageSources& sources, const std::string& name, const RectD& boxM,
                     const CellOutline& coverage, const FileIdentity& current) {
  const auto it = sources.find(name);
  // The hash comes last because it has to build the whole coverage record; an unknown cell or a
  // changed file is turned down before that.
  return it != sources.end() && SameCellFile(it->second.file, current) &&
         it->second.recordHash == CellRecordHash(name, boxM, coverage);
}

// The map iterates in name order, so equal maps give equal bytes. Whatever out held before is
// replaced.
void SerializeCoverageSources(const CoverageSources& sources, std::vector<uint8_t>& out) {
  out.assign(kMagic, kMagic + sizeof kMagic);
  const auto count = static_cast<uint32_t>(sources.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(count >> (8 * i)));
  for (const auto& [name, source] : sources) {
    // The length field has 16 bits, so a longer name is cut to its first 65535 bytes to keep
    // length and name in step.
    const auto length = static_cast<uint16_t>(std::min<size_t>(name.size(), UINT16_MAX));
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.insert(out.end(), name.begin(), name.begin() + length);
    PutU64(source.file.inode, out);
    PutU64(static_cast<uint64_t>(source.file.sizeBytes), out);
    PutU64(static_cast<uint64_t>(source.file.modifiedNs), out);
    PutU64(static_cast<uint64_t>(source.file.changedNs), out);
    PutU64(source.recordHash, out);
  }
  // The hash is computed before PutU64 appends anything, so it covers all earlier bytes but not
  // itself.
  PutU64(XXH64(out.data(), out.size(), 0), out);
}

bool ParseCoverageSources(const uint8_t* data, size_t size, CoverageSources& out, std::string& why) {
  out.clear();
  // A record without entries has 4 + 4 + 8 = 16 bytes. This test must stay first: the reads of the
  // magic and of the last 8 bytes rely on it.
  if (size < sizeof kMagic + 4 + 8) return Fail(why, "it is shorter than its header and checksum");
  if (std::memcmp(data, kMagic, 3) != 0) return Fail(why, "it does not start with CSR");
  if (data[3] != kMagic[3]) return Fail(why, "it is of another version");
  if (GetU64(data + size - 8) != XXH64(data, size - 8, 0)) return Fail(why, "its checksum does not match");
  const uint8_t* p = data + sizeof kMagic;
  const uint8_t* const end = data + size - 8;
  const uint32_t count = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  p += 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (static_cast<size_t>(end - p) < kEntryFixedBytes) return Fail(why, "it ends inside an entry");
    const size_t length = p[0] | (p[1] << 8);
    // Checked again now that the name length is known: a 5-byte name needs 47 bytes before end,
    // which already excludes the checksum.
    if (static_cast<size_t>(end - p) < kEntryFixedBytes + length) return Fail(why, "it ends inside an entry");
    std::string name(reinterpret_cast<const char*>(p + 2), length);
    p += 2 + length;
    CoverageSource source;
    source.file.inode = GetU64(p);
    source.file.sizeBytes = static_cast<int64_t>(GetU64(p + 8));
    source.file.modifiedNs = static_cast<int64_t>(GetU64(p + 16));
    source.file.changedNs = static_cast<int64_t>(GetU64(p + 24));
    source.recordHash = GetU64(p + 32);
    p += 40;
    if (!out.emplace(std::move(name), source).second) return Fail(why, "it names a cell twice");
  }
  if (p != end) {
    out.clear();
    return Fail(why, "it holds bytes after its entries");
  }
  return true;
}

CoverageSources ReadCoverageSources(const std::string& folder, std::string* why) {
  CoverageSources sources;
  const std::string path = folder + kCoverageSourcesName;
  // A missing file leaves why untouched, so a caller can tell it from a damaged one.
  if (!FileExists(path)) return sources;
  std::vector<uint8_t> bytes;
  std::string reason;
  if (ReadFileBytes(path, kMaxCoverageSourcesBytes, bytes, reason) != FileReadResult::kRead) {
    if (why != nullptr) *why = path + " cannot be read (" + reason + ")";
    return sources;
  }
  if (!ParseCoverageSources(bytes.data(), bytes.size(), sources, reason)) {
    // A parse that fails part way leaves the entries read up to then in the map; none of them may
    // be believed.
    sources.clear();
    if (why != nullptr) *why = path + " is damaged (" + reason + ")";
  }
  return sources;
}

bool WriteCoverageSources(const std::string& folder, const CoverageSources& sources, std::string& why) {
  std::vector<uint8_t> bytes;
  SerializeCoverageSources(sources, bytes);
  return ChartIndexWriter::WriteFile(folder + kCoverageSourcesName, bytes, why);
}

}  // namespace Velmar

#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/file_util.h"
#include "core/geo_types.h"

namespace Velmar {

struct CellOutline;

// "cells.src", beside the catalogue: for each cell whose coverage the
// catalogue holds, the identity of the cell file that coverage and the
// cell's bounds were read from and a hash of what it vouches for. The
// catalogue's format holds no identity, and a record outlives the file it
// came from (a cell replaced by another version of itself, a file put back,
// one that covers other ground), so a cell's bounds and coverage are
// believed only while this record says they are the current file's; any
// other is read again from the cell. Written by the converter and by the
// program's coverage fill after the catalogue, under the folder's lock.
// A missing or damaged record believes nothing: every coverage is read
// again once, in the background, and the record written anew.
inline constexpr const char* kCoverageSourcesName = "cells.src";
// No real record is near this large: a larger file is damaged.
inline constexpr uint64_t kMaxCoverageSourcesBytes = uint64_t{16} << 20;

struct CoverageSource {
  FileIdentity file;        // the cell file the coverage was read from
  uint64_t recordHash = 0;  // CellRecordHash of the bounds and coverage read
};
using CoverageSources = std::map<std::string, CoverageSource>;  // by cell name

// The hash of what the catalogue holds of the cell as its file holds it:
// its box (Mercator metres) and its coverage record (XXH64 of the box's
// four doubles and AppendCoverageRecord's bytes). A record written by
// another writer since, or vouched for by an earlier program that kept
// only the coverage, is not vouched for.
uint64_t CellRecordHash(const std::string& name, const RectD& boxM, const CellOutline& outline);

// True when both identities are of the same cell file unchanged: inode,
// size, modification and change times. The device is left out, since a
// stick or a loop image gets another device number at each mount.
bool SameCellFile(const FileIdentity& a, const FileIdentity& b);

// True when sources vouch that the box and coverage, the catalogue's for
// the cell name, were read from the file whose identity is now current.
bool CoverageVouched(const CoverageSources& sources, const std::string& name, const RectD& boxM,
                     const CellOutline& coverage, const FileIdentity& current);

// Reads "cells.src" of folder (ending in a separator). Empty when there is
// none; empty, with why naming the file and the fault, when it cannot be
// read, is cut short or does not parse.
CoverageSources ReadCoverageSources(const std::string& folder, std::string* why = nullptr);
// Parses the record's bytes; false with why when they are cut short, hold
// bytes past their end or fail their checksum.
bool ParseCoverageSources(const uint8_t* data, size_t size, CoverageSources& out, std::string& why);
void SerializeCoverageSources(const CoverageSources& sources, std::vector<uint8_t>& out);
// Writes it as the catalogue is written (ChartIndexWriter::WriteFile:
// beside its place, private, flushed, moved in); false with why.
bool WriteCoverageSources(const std::string& folder, const CoverageSources& sources, std::string& why);

}  // namespace Velmar

#pragma once

#include <cstdint>

namespace Velmar {

// The most bytes each flat file the program reads may hold, a few times the
// largest real one. Every reader checks the size before it reads a byte
// (OpenFileForReading, ReadFileBytes): a larger file is no store that could
// be real (a failed copy leaves a file of holes as large as it likes) and is
// refused by name; a store of the home is then set aside as damaged.

// "cells.cat": a record is at most 260 bytes; a catalogue of every ENC cell
// published worldwide (some 16 000) holds about 1 MB.
inline constexpr uint64_t kMaxCatalogBytes = uint64_t{16} << 20;
// "global.smc": 9 bytes per object class and primitive; every S-57 class in
// all three primitives takes under 6 KB.
inline constexpr uint64_t kMaxScaminTableBytes = uint64_t{1} << 20;
// "global.ftb": 20 bytes per masked feature (8 per masked sounding); a mask of
// hundreds of thousands of features fits.
inline constexpr uint64_t kMaxFeatureMaskBytes = uint64_t{16} << 20;
// A ".vec" chart cell: an ENC base cell is at most 5 MB by the producers'
// rules and its ".vec" is smaller (the sample's 3.5 MB gives 2.4 MB).
inline constexpr uint64_t kMaxCellBytes = uint64_t{64} << 20;
// The cell key file of PELORIN_CELL_KEY_FILE: 48 hexadecimal digits.
inline constexpr uint64_t kMaxCellKeyFileBytes = 1024;
// The presentation library and the object dictionary when read as loose
// files (443 KB and 23 KB as built).
inline constexpr uint64_t kMaxPresLibBytes = uint64_t{16} << 20;
inline constexpr uint64_t kMaxDictionaryBytes = uint64_t{4} << 20;
// The own ships of a history day beside its day file: a name per own ship.
inline constexpr uint64_t kMaxHistoryShipsBytes = uint64_t{1} << 20;
// Small system files read for identity and device names (/etc/machine-id,
// a serial device's "product").
inline constexpr uint64_t kMaxSystemTextBytes = 4096;

}  // namespace Velmar

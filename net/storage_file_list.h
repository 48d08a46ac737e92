#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "net/le_field_reader.h"

namespace Velmar {

// The most files a storage space lists. A space of chart cells with their
// companions, indexes and lists holds a few thousand; a list or a stored list
// that counts more is no list: its entries would take several times its bytes
// in memory (an entry of empty names takes 24 bytes in a list, four times
// that once read).
inline constexpr uint64_t kMaxStorageFiles = 100000;
// The most entries a stored list holds: the space's files, and as many again
// for the user's own (the converter's charts, kept whatever the space lists)
// and for copies still to be deleted. The converter never stores more, so
// the user's own marks never make a whole list unreadable.
inline constexpr uint64_t kMaxStoredListFiles = 2 * kMaxStorageFiles;

// One file of the user's storage space as listed by the service, with the state
// of its local copy under the data folder.
struct StorageFile {
  // Local-copy states.
  static constexpr int32_t kNotLocal = 0;      // listed, no local copy: may be downloaded
  static constexpr int32_t kCurrent = 1;       // local copy present and current
  static constexpr int32_t kKeptChanged = 2;   // local copy kept although the service's copy changed
  static constexpr int32_t kKeptUnlisted = 3;  // local copy kept although the service dropped the file

  std::string name;        // UTF-8; also the name of the local copy
  uint64_t fileHash = 0;   // XXH64 (seed 0) of the whole content
  int32_t checkValue = 0;  // with fileHash, tells an unchanged file
  int64_t extraValue = 0;  // kept and stored, not otherwise used
  std::string hashText;    // kept and stored, not otherwise used
  int32_t state = kNotLocal;

  // The file hash of a local copy taken from the data folder in place of a
  // stored list that could not be read: its version, and whose it is, are
  // not known. No listed version hashes to it (XXH64 of any real content).
  static constexpr uint64_t kUnknownVersionHash = 0;

  // Returns true for states 1, 2 and 3.
  bool IsAvailable() const { return state == kCurrent || state == kKeptChanged || state == kKeptUnlisted; }
  // Returns true for a copy taken from the data folder without a list.
  bool VersionUnknown() const { return state == kCurrent && fileHash == kUnknownVersionHash; }
  bool operator==(const StorageFile&) const = default;
};

// The values stored after the entries of a list; carried through unchanged.
struct StorageListTrailer {
  bool flag = false;
  int64_t value1 = 0;
  std::string text;
  int64_t value2 = 0;

  bool operator==(const StorageListTrailer&) const = default;
};

// Reads the fields a listed file carries both in the service's list reply and
// in the stored list: name, 64-bit hash, 32-bit check value, 64-bit extra
// value and hash text. Entry is StorageFile or the reply's entry type.
template <class Entry>
bool ReadListedFileFields(LeFieldReader& in, Entry& e) {
  uint64_t hash = 0, check = 0, extra = 0;
  if (!in.Text16(e.name) || !in.Le(hash, 8) || !in.Le(check, 4) || !in.Le(extra, 8) || !in.Text16(e.hashText)) {
    return false;
  }
  e.fileHash = hash;
  e.checkValue = static_cast<int32_t>(static_cast<uint32_t>(check));
  e.extraValue = static_cast<int64_t>(extra);
  return true;
}

// What the bytes of a stored file list turned out to be.
enum class StoredListParse { kParsed, kDamaged, kTooManyFiles };

// Parses a stored file list: a 32-bit count, the entries, the trailer and an
// XXH32 (seed 0) of every byte before it, all little-endian. Returns kDamaged
// when the checksum is wrong or any field runs past the bytes before the
// checksum, kTooManyFiles when the count is above kMaxStoredListFiles (no
// entry is read then), files and trailer emptied either way, and why (may be
// null) in words: "its checksum or its length does not match", "it counts N
// files, more than a stored list holds (200000)".
StoredListParse ParseStoredFileList(const uint8_t* data, size_t size, std::vector<StorageFile>& files,
                                    StorageListTrailer& trailer, std::string* why = nullptr);
// As ParseStoredFileList; true when it parsed.
bool ParseFileList(const uint8_t* data, size_t size, std::vector<StorageFile>& files, StorageListTrailer& trailer);

// Writes files and trailer in the stored form into out (emptied first). Texts
// keep the low 16 bits of their length.
void SerializeFileList(const std::vector<StorageFile>& files, const StorageListTrailer& trailer,
                       std::vector<uint8_t>& out);

// As SerializeFileList, but each entry's state is taken from states under its
// upper-cased name when it is there.
void SerializeFileListWithStates(const std::vector<StorageFile>& files, const std::map<std::string, int32_t>& states,
                                 const StorageListTrailer& trailer, std::vector<uint8_t>& out);

// Returns the name with its ASCII letters upper-cased: the key under which
// storage file names are matched.
std::string StorageNameKey(std::string_view name);

// The longest name a file of the data folder can have, in bytes.
inline constexpr size_t kMaxStorageFileNameBytes = 255;
// Returns why a listed name cannot be the name of a file of the data folder
// ("it holds a path separator", "it starts with '.'", ...), or empty when it
// can: not empty, no '/', '\', ':' or zero byte, not starting with '.' (so
// neither "." nor ".." nor one of the program's temporary names), at most
// kMaxStorageFileNameBytes bytes.
std::string StorageFileNameRefusal(std::string_view name);
// Returns true when StorageFileNameRefusal has nothing against the name.
bool IsSafeStorageFileName(std::string_view name);

// Returns the name of a listed file's local copy in the data folder. Names
// that differ only in ASCII letter case are one file, as the service's own
// users see them, so the copy is spelt the way the program reads it: the
// catalogue files and the shared lists ("cells.cat", "route.lst", ...) as
// the program names them, a cell with its ".vec" or ".vde" in lower case
// (its name as listed), any other name as listed.
std::string StorageLocalName(std::string_view name);

// Returns true for the names a storage space holds: the catalogue files,
// the shared lists and the cells with their companions, any letter case.
bool IsSpaceFileName(std::string_view name);

}  // namespace Velmar

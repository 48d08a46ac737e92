/*
 * Reads and writes the stored file list and settles how storage file names are matched, refused
 * and spelt locally. Parsing checks size and checksum before any field is read, and the writer
 * emits the same fields in the same order, so a change to one side must be made to the other.
 * Matching goes through StorageNameKey, which both the state map and the fixed names rely on.
 */
#include "net/storage_file_list.h"

#include <xxhash.h>

#include "core/text_util.h"

namespace Velmar {

namespace {

constexpr size_t kChecksumBytes = 4;

// The files of a space the program reads under fixed names.
constexpr std::string_view kFixedSpaceFiles[] = {"cells.cat", "global.smc",   "global.ftb",
                                                 "route.lst", "announce.lst", "correct.lst"};

// Returns the lower-case cell extension of a key ("VEC" -> ".vec"), or null
// when the key names no cell (a cell has a name before its extension).
const char* CellExtension(const std::string& key) {
  // The key must already be upper-cased. ".VEC" alone has 4 characters and is refused, while
  // "A.VEC" with 5 is a cell.
  if (key.size() <= 4) return nullptr;
  if (key.ends_with(".VEC")) return ".vec";
  if (key.ends_with(".VDE")) return ".vde";
  return nullptr;
}

bool ReadEntry(LeFieldReader& in, StorageFile& f) {
  uint64_t state = 0;
  if (!ReadListedFileFields(in, f) || !in.Le(state, 1)) return false;
  f.state = static_cast<int32_t>(state);
  return true;
}

StoredListParse ReadAll(const uint8_t* data, size_t size, std::vector<StorageFile>& files, StorageListTrailer& trailer,
                        uint64_t& count) {
  constexpr StoredListParse kDamaged = StoredListParse::kDamaged;
  // The count and the checksum take 4 bytes each, so this bound also keeps size - kChecksumBytes
  // from wrapping around.
  if (data == nullptr || size < 8) return kDamaged;
  const size_t body = size - kChecksumBytes;
  // Built byte by byte, so host byte order does not matter: 78 56 34 12 gives 0x12345678.
  const uint32_t stored = static_cast<uint32_t>(data[body]) | (static_cast<uint32_t>(data[body + 1]) << 8) |
                          (static_cast<uint32_t>(data[body + 2]) << 16) | (static_cast<uint32_t>(data[body + 3]) << 24);
  if (XXH32(data, body, 0) != stored) return kDamaged;
  LeFieldReader in(data, body);
  if (!in.Le(count, 4)) return kDamaged;
  // count goes back to the caller even on this return, because the refusal text quotes it.
  if (count > kMaxStoredListFiles) return StoredListParse::kTooManyFiles;
  // Entries are appended as they are read, never reserved from the count: a
  // count larger than the bytes can hold fails on the first missing field.
  for (uint64_t i = 0; i < count; ++i) {
    StorageFile f;
    if (!ReadEntry(in, f)) return kDamaged;
    files.push_back(std::move(f));
  }
  uint64_t flag = 0, v1 = 0, v2 = 0;
  if (!in.Le(flag, 1) || !in.Le(v1, 8) || !in.Text16(trailer.text) || !in.Le(v2, 8)) return kDamaged;
  // Any nonzero byte reads as true and is written back as 1.
  trailer.flag = flag != 0;
  trailer.value1 = static_cast<int64_t>(v1);
  trailer.value2 = static_cast<int64_t>(v2);
  return StoredListParse::kParsed;
}

// With states null each entry keeps its own state. An empty list with an empty trailer text takes
// 27 bytes: 4 for the count, 1 + 8 + 2 + 8 for the trailer and 4 for the checksum.
void Serialize(const std::vector<StorageFile>& files, const std::map<std::string, int32_t>* states,
               const StorageListTrailer& trailer, std::vector<uint8_t>& out) {
  out.clear();
  AppendLe(out, static_cast<uint32_t>(files.size()), 4);
  for (const StorageFile& f : files) {
    AppendText16(out, f.name);
    AppendLe(out, f.fileHash, 8);
    AppendLe(out, static_cast<uint32_t>(f.checkValue), 4);
    AppendLe(out, static_cast<uint64_t>(f.extraValue), 8);
    AppendText16(out, f.hashText);
    int32_t state = f.state;
    if (states != nullptr) {
      // Keys of states must come from StorageNameKey: an entry under "a.vec" is never found.
      if (auto it = states->find(StorageNameKey(f.name)); it != states->end()) state = it->second;
    }
    AppendLe(out, static_cast<uint8_t>(state), 1);
  }
  AppendLe(out, trailer.flag ? 1 : 0, 1);
  AppendLe(out, static_cast<uint64_t>(trailer.value1), 8);
  AppendText16(out, trailer.text);
  AppendLe(out, static_cast<uint64_t>(trailer.value2), 8);
  // The hash is computed before AppendLe grows out, so it covers the bytes ahead of it; nothing
  // may be appended afterwards.
  AppendLe(out, XXH32(out.data(), out.size(), 0), 4);
}

}  // namespace

StoredListParse ParseStoredFileList(const uint8_t* data, size_t size, std::vector<StorageFile>& files,
                                    StorageListTrailer& trailer, std::string* why) {
  files.clear();
  trailer = StorageListTrailer{};
  uint64_t count = 0;
  const StoredListParse parse = ReadAll(data, size, files, trailer, count);
  if (parse == StoredListParse::kParsed) return parse;
  // ReadAll may have added entries before a later field failed, so partial results are dropped
  // here.
  files.clear();
  trailer = StorageListTrailer{};
  if (why == nullptr) return parse;
  *why = parse == StoredListParse::kDamaged
             ? "its checksum or its length does not match"
             : "it counts " + std::to_string(count) + " files, more than a stored list holds (" +
                   std::to_string(kMaxStoredListFiles) + ")";
  return parse;
}

bool ParseFileList(const uint8_t* data, size_t size, std::vector<StorageFile>& files, StorageListTrailer& trailer) {
  return ParseStoredFileList(data, size, files, trailer) == StoredListParse::kParsed;
}

void SerializeFileList(const std::vector<StorageFile>& files, const StorageListTrailer& trailer,
                       std::vector<uint8_t>& out) {
  Serialize(files, nullptr, trailer, out);
}

void SerializeFileListWithStates(const std::vector<StorageFile>& files, const std::map<std::string, int32_t>& states,
                                 const StorageListTrailer& trailer, std::vector<uint8_t>& out) {
  Serialize(files, &states, trailer, out);
}

std::string StorageNameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(ToUpperAscii(static_cast<unsigned char>(c)));
  return key;
}

// The first matching rule gives the reason, so ".." is reported as a folder and not for its
// leading dot. The empty test must stay first, as front() needs a character.
std::string StorageFileNameRefusal(std::string_view name) {
  if (name.empty()) return "an empty name";
  if (name == "." || name == "..") return "it names a folder";
  // With no separator allowed the name is its only path component, so "." and
  // ".." above are the only components that could leave the data folder.
  if (name.find_first_of("/\\") != std::string_view::npos) return "it holds a path separator";
  if (name.find('\0') != std::string_view::npos) return "it holds a zero byte";
  if (name.find(':') != std::string_view::npos) return "it holds ':'";
  // No listed name starts with '.'; the program's own temporary files do.
  if (name.front() == '.') return "it starts with '.'";
  if (name.size() > kMaxStorageFileNameBytes) {
    return "it is " + std::to_string(name.size()) + " bytes long, longer than a file name can be (" +
           std::to_string(kMaxStorageFileNameBytes) + ")";
  }
  return {};
}

bool IsSafeStorageFileName(std::string_view name) { return StorageFileNameRefusal(name).empty(); }

std::string StorageLocalName(std::string_view name) {
  const std::string key = StorageNameKey(name);
  for (const std::string_view fixed : kFixedSpaceFiles) {
    if (key == StorageNameKey(fixed)) return std::string(fixed);
  }
  std::string local(name);
  // Upper-casing keeps the length, so the key's last 4 bytes sit where the name's do: "Ab1.VeC"
  // becomes "Ab1.vec".
  if (const char* extension = CellExtension(key)) local.replace(local.size() - 4, 4, extension);
  return local;
}

// Tests spelling only, and "x/y.vec" passes; StorageFileNameRefusal is the test for separators.
bool IsSpaceFileName(std::string_view name) {
  const std::string key = StorageNameKey(name);
  for (const std::string_view fixed : kFixedSpaceFiles) {
    if (key == StorageNameKey(fixed)) return true;
  }
  return CellExtension(key) != nullptr;
}

}  // namespace Velmar

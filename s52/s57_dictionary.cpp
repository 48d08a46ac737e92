/*
 * Loads a dictionary from a binary stream and answers lookups by acronym. Read checks an
 * eight-byte header, takes two counts and lets ReadEntries read first the class records, then the
 * attribute records, each with its length in front. The lists own the entries while the maps hold
 * bare pointers to them, so a list and its two maps are filled and cleared together.
 */
#include "s52/s57_dictionary.h"

#include "core/reader.h"
#include "s52/byte_cursor.h"

namespace Velmar {

namespace {

constexpr int32_t kMaxRecordLength = 1048576;

// Parses one record body; attributes carry the third property byte. Bytes after
// the body inside the record are ignored.
bool ParseEntry(const std::vector<uint8_t>& record, bool attribute, S57DictEntry& e) {
  ByteCursor in(record);
  uint16_t pairs = 0;
  if (!in.I32(e.code) || !in.U8(e.prop1) || !in.U8(e.prop2)) return false;
  if (attribute && !in.U8(e.prop3)) return false;
  if (!in.Name(e.acronym) || !in.Name(e.name) || !in.U16(pairs)) return false;
  for (uint16_t i = 0; i < pairs; ++i) {
    std::string key, value;
    if (!in.Name(key) || !in.Name(value)) return false;
    // A key that occurs twice keeps its last value.
    e.translations[std::move(key)] = std::move(value);
  }
  return true;
}

// A count of zero or less reads nothing and succeeds. Entries read before a failure stay in the
// containers; Read clears them.
bool ReadEntries(IReader& reader, int32_t count, bool attribute, std::vector<std::unique_ptr<S57DictEntry>>& list,
                 std::unordered_map<int32_t, const S57DictEntry*>& byCode, S57Dictionary::AcronymMap& byAcronym) {
  std::vector<uint8_t> record;
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = 0;
    // Checked before the cast, which would turn a negative length into a huge size.
    if (!ReadI32(reader, length) || length < 1 || length > kMaxRecordLength ||
        !ReadExact(reader, static_cast<size_t>(length), record)) {
      return false;
    }
    auto entry = std::make_unique<S57DictEntry>();
    if (!ParseEntry(record, attribute, *entry)) return false;
    if (byCode.count(entry->code) != 0 || byAcronym.find(entry->acronym) != byAcronym.end()) return false;
    byCode.emplace(entry->code, entry.get());
    byAcronym.emplace(entry->acronym, entry.get());
    // The maps already point at the entry; moving the unique_ptr leaves the entry itself in place.
    list.push_back(std::move(entry));
  }
  return true;
}

}  // namespace

size_t AcronymHash::operator()(std::string_view text) const {
  uint32_t h = 0x811C9DC5u;
  // Taken as unsigned: as a signed char, a byte above 0x7F would spread its sign over the upper
  // bits of the hash.
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

void S57Dictionary::Clear() {
  version = 0;
  attributesByCode.clear();
  attributesByAcronym.clear();
  attributes.clear();
  classesByCode.clear();
  classesByAcronym.clear();
  classes.clear();
}

bool S57Dictionary::Read(IReader* reader) {
  if (reader == nullptr || !reader->IsOpen()) return false;
  Clear();
  std::vector<uint8_t> header;
  if (!ReadExact(*reader, 8, header) || header[0] != 'D' || header[1] != 'I' || header[2] != 'C') return false;
  // Goes into version only once both lists have loaded.
  int32_t fileVersion = 0;
  ByteCursor(header, 4).I32(fileVersion);
  int32_t classCount = 0, attributeCount = 0;
  if (!ReadI32(*reader, classCount) || !ReadI32(*reader, attributeCount)) return false;
  if (!ReadEntries(*reader, classCount, false, classes, classesByCode, classesByAcronym) ||
      !ReadEntries(*reader, attributeCount, true, attributes, attributesByCode, attributesByAcronym)) {
    Clear();
    return false;
  }
  version = fileVersion;
  return true;
}

int32_t S57Dictionary::FindObjectClass(std::string_view acronym) const {
  const auto it = classesByAcronym.find(acronym);
  return it == classesByAcronym.end() ? 0 : it->second->code;
}

const S57DictEntry* S57Dictionary::FindAttribute(std::string_view acronym) const {
  const auto it = attributesByAcronym.find(acronym);
  return it == attributesByAcronym.end() ? nullptr : it->second;
}

}  // namespace Velmar

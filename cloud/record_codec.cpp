/*
 * Turns the cached records into VBE arrays and back, building the record functions from shared
 * pieces for tags, text sets, times and maps. A field is known only by its position in its array,
 * so a writer and its reader must name the same fields in the same order and change together. Maps
 * travel flat, as key, value, key, value. A reader returns false at the first element of the wrong
 * type or count, when the output may already hold some fields, so callers should pass a fresh
 * record and discard it on false.
 */
#include "cloud/record_codec.h"

#include "cloud/vbe_array.h"

namespace Velmar::Shoal {

namespace {

// Opens an array value; false for any other type.
bool OpenArray(const VBE::Slice& value, VBE::Array& out) {
  // The type is checked before the Array is built, so out stays untouched when the value is
  // something else.
  if (!value.IsArray()) return false;
  out = VBE::Array(value);
  return true;
}

// Accepts extra trailing elements: an array of 5 passes with minCount 4, and the callers here
// ignore the fifth. Once this returns true, elements 0 to minCount - 1 can be read without another
// count check.
bool OpenArray(const VBE::Slice& value, uint32_t minCount, VBE::Array& out) {
  return OpenArray(value, out) && out.Count() >= minCount;
}

// Refuses longer arrays as well as shorter ones, so adding a field to a record opened this way
// makes a reader with the old count fail, unlike with the minimum-count overload.
bool OpenExactly(const VBE::Slice& value, uint32_t count, VBE::Array& out) {
  return OpenArray(value, out) && out.Count() == count;
}

bool ReadUnsigned(const VBE::Slice& value, uint64_t& out) {
  if (!value.IsUInt()) return false;
  out = value.GetUInt();
  return true;
}

// Reads through the 64-bit overload, which is preferred over this template for a uint64_t
// argument, so the inner call does not recurse. The cast keeps the low bits: 300 read into a
// uint8_t gives 44 and still returns true.
template <class Narrow>
bool ReadUnsigned(const VBE::Slice& value, Narrow& out) {
  uint64_t wide = 0;
  if (!ReadUnsigned(value, wide)) return false;
  out = static_cast<Narrow>(wide);
  return true;
}

// Takes the full signed value first and then narrows it to the target's width: 200 read into an
// int8_t gives -56, with true returned.
template <class Narrow>
bool ReadNarrowSigned(const VBE::Slice& value, Narrow& out) {
  int64_t wide = 0;
  if (!ReadSigned(value, wide)) return false;
  out = static_cast<Narrow>(wide);
  return true;
}

// Calls `each` with every key and value of a flat map array [k, v, k, v …];
// false for an odd count or when `each` fails.
template <class Each>
bool ReadPairs(const VBE::Slice& value, Each&& each) {
  VBE::Array a;
  if (!OpenArray(value, a)) return false;
  const uint32_t n = a.Count();
  // An odd count fails before each has seen anything. With 4 elements the loop runs for i = 0 and
  // i = 2, pairing element 0 with 1 and 2 with 3.
  if (n % 2 != 0) return false;
  for (uint32_t i = 0; i < n; i += 2) {
    if (!each(a.At(i), a.At(i + 1))) return false;
  }
  return true;
}

// Calls `each` with every element of an array.
template <class Each>
bool ReadElements(const VBE::Slice& value, Each&& each) {
  VBE::Array a;
  if (!OpenArray(value, a)) return false;
  const uint32_t n = a.Count();
  for (uint32_t i = 0; i < n; ++i) {
    if (!each(a.At(i))) return false;
  }
  return true;
}

bool ReadBytes(const VBE::Slice& value, std::vector<uint8_t>& out) {
  if (!value.IsBytes()) return false;
  const VBE::Slice payload = value.GetBytes();
  // Replaces the old content of out with a copy, so the vector does not depend on the encoded
  // buffer afterwards.
  out.assign(payload.data(), payload.data() + payload.length());
  return true;
}

void WriteKeyedEntry(VBE::Writer& w, const KeyedEntry& entry) {
  w.Command('A');
  w.WriteInt(entry.id);
  WriteTags(w, entry.tags);
  w.Command('C');
}

bool ReadKeyedEntry(const VBE::Slice& value, KeyedEntry& out) {
  VBE::Array a;
  return OpenExactly(value, 2, a) && ReadSigned(a.At(0), out.id) && ReadTags(a.At(1), out.tags);
}

void WriteMemberEntry(VBE::Writer& w, const MemberEntry& entry) {
  w.Command('A');
  // This inner array holds the text sets as flat pairs. It is closed before the tags are written,
  // so the outer array has exactly the two elements ReadMemberEntry demands.
  w.Command('A');
  for (const auto& [key, texts] : entry.textSets) {
    w.WriteText(key);
    WriteTextSet(w, texts);
  }
  w.Command('C');
  WriteTags(w, entry.tags);
  w.Command('C');
}

bool ReadMemberEntry(const VBE::Slice& value, MemberEntry& out) {
  VBE::Array a;
  if (!OpenExactly(value, 2, a)) return false;
  const bool setsRead = ReadPairs(a.At(0), [&](const VBE::Slice& k, const VBE::Slice& v) {
    std::string key;
    TextSet texts;
    if (!VBE::GetString(k, key) || !ReadTextSet(v, texts)) return false;
    // Key and set are complete before they are moved in, so a failed pair leaves no half-read set
    // in out. A repeated key keeps its last set.
    out.textSets.insert_or_assign(std::move(key), std::move(texts));
    return true;
  });
  return setsRead && ReadTags(a.At(1), out.tags);
}

// Writes the fields in reverse of their declaration, number3 first and number1 last. The choice of
// WriteInt or WriteUInt must match the signed or unsigned check that ReadListEntry makes at the
// same position.
void WriteListEntry(VBE::Writer& w, const ListEntry& entry) {
  w.Command('A');
  w.WriteInt(entry.number3);
  w.WriteUInt(entry.number2);
  w.WriteBool(entry.flag);
  w.WriteInt(entry.number1);
  w.Command('C');
}

bool ReadListEntry(const VBE::Slice& value, ListEntry& out) {
  VBE::Array a;
  return OpenArray(value, 4, a) && ReadSigned(a.At(0), out.number3) && ReadUnsigned(a.At(1), out.number2) &&
         VBE::TryGetBool(a.At(2), out.flag) && ReadSigned(a.At(3), out.number1);
}

// An entry with text1 "a", text2 "b", number1 1 and number2 2 is written as [2, 1, "b", "a"].
void WriteDataLog(VBE::Writer& w, const DataLog& log) {
  w.Command('A');
  w.WriteInt(log.number2);
  w.WriteInt(log.number1);
  w.WriteText(log.text2);
  w.WriteText(log.text1);
  w.Command('C');
}

bool ReadDataLog(const VBE::Slice& value, DataLog& out) {
  VBE::Array a;
  return OpenArray(value, 4, a) && ReadSigned(a.At(0), out.number2) && ReadSigned(a.At(1), out.number1) &&
         VBE::GetString(a.At(2), out.text2) && VBE::GetString(a.At(3), out.text1);
}

}  // namespace

bool ReadSigned(const VBE::Slice& value, int64_t& out) {
  if (!value.IsInt()) return false;
  out = value.GetInt();
  return true;
}

bool ReadSigned(const VBE::Slice& value, int32_t& out) { return ReadNarrowSigned(value, out); }
bool ReadSigned(const VBE::Slice& value, int8_t& out) { return ReadNarrowSigned(value, out); }

// --- shared pieces

void WriteTags(VBE::Writer& w, const Tags& tags) {
  w.Command('A');
  // Tags is an unordered map, so the order of the pairs is unspecified and equal tags can give
  // different bytes. Compare decoded records, not their encodings.
  for (const auto& [key, value] : tags) {
    w.WriteText(key);
    w.WriteText(value);
  }
  w.Command('C');
}

bool ReadTags(const VBE::Slice& value, Tags& out) {
  return ReadPairs(value, [&](const VBE::Slice& k, const VBE::Slice& v) {
    std::string key;
    std::string text;
    if (!VBE::GetString(k, key) || !VBE::GetString(v, text)) return false;
    // A repeated key keeps its last value. Entries already in out are not cleared, so a reused map
    // would mix old and new tags.
    out.insert_or_assign(std::move(key), std::move(text));
    return true;
  });
}

void WriteTextSet(VBE::Writer& w, const TextSet& texts) {
  w.Command('A');
  for (const std::string& t : texts) w.WriteText(t);
  w.Command('C');
}

bool ReadTextSet(const VBE::Slice& value, TextSet& out) {
  return ReadElements(value, [&](const VBE::Slice& e) {
    std::string text;
    if (!VBE::GetString(e, text)) return false;
    // Duplicates collapse, so the set can be smaller than the array: ["a", "b", "a"] gives two
    // entries.
    out.insert(std::move(text));
    return true;
  });
}

void WriteTimes(VBE::Writer& w, const std::vector<int64_t>& times) {
  w.Command('A');
  for (const int64_t t : times) w.WriteInt(t);
  w.Command('C');
}

bool ReadTimes(const VBE::Slice& value, std::vector<int64_t>& out) {
  return ReadElements(value, [&](const VBE::Slice& e) {
    int64_t t = 0;
    if (!ReadSigned(e, t)) return false;
    // Order and duplicates are kept, since the position of a time can carry meaning. Values are
    // appended, so out must start empty.
    out.push_back(t);
    return true;
  });
}

void WriteKeyedMap(VBE::Writer& w, const std::map<std::string, KeyedEntry>& keyed) {
  w.Command('A');
  for (const auto& [key, entry] : keyed) {
    w.WriteText(key);
    // The entry is one nested array, so a map entry adds two elements, as in ["k", [id, tags]],
    // and the outer count stays even as ReadPairs requires.
    WriteKeyedEntry(w, entry);
  }
  w.Command('C');
}

bool ReadKeyedMap(const VBE::Slice& value, std::map<std::string, KeyedEntry>& out) {
  return ReadPairs(value, [&](const VBE::Slice& k, const VBE::Slice& v) {
    std::string key;
    KeyedEntry entry;
    if (!VBE::GetString(k, key) || !ReadKeyedEntry(v, entry)) return false;
    out.insert_or_assign(std::move(key), std::move(entry));
    return true;
  });
}

void WriteMemberMap(VBE::Writer& w, const std::map<int64_t, MemberEntry>& members) {
  w.Command('A');
  for (const auto& [userId, entry] : members) {
    // The keys are signed integers here, not texts, so the reader takes them with ReadSigned.
    w.WriteInt(userId);
    WriteMemberEntry(w, entry);
  }
  w.Command('C');
}

bool ReadMemberMap(const VBE::Slice& value, std::map<int64_t, MemberEntry>& out) {
  return ReadPairs(value, [&](const VBE::Slice& k, const VBE::Slice& v) {
    int64_t userId = 0;
    MemberEntry entry;
    if (!ReadSigned(k, userId) || !ReadMemberEntry(v, entry)) return false;
    out.insert_or_assign(userId, std::move(entry));
    return true;
  });
}

// Nests three array levels under each key: group, list and entry. A group with one entry in its
// first list and an empty second list becomes ["k", [[entry], []]], so empty lists keep their
// place.
void WriteSpaceLists(VBE::Writer& w, const std::map<std::string, ListGroup>& lists) {
  w.Command('A');
  for (const auto& [key, group] : lists) {
    w.WriteText(key);
    w.Command('A');
    for (const auto& list : group) {
      w.Command('A');
      for (const ListEntry& entry : list) WriteListEntry(w, entry);
      w.Command('C');
    }
    w.Command('C');
  }
  w.Command('C');
}

bool ReadSpaceLists(const VBE::Slice& value, std::map<std::string, ListGroup>& out) {
  return ReadPairs(value, [&](const VBE::Slice& k, const VBE::Slice& v) {
    std::string key;
    if (!VBE::GetString(k, key)) return false;
    ListGroup group;
    const bool read = ReadElements(v, [&](const VBE::Slice& listValue) {
      // The reference stays valid because group does not grow again until the inner read has
      // returned. On a failure the local group is dropped and out gets nothing for this key.
      std::vector<ListEntry>& list = group.emplace_back();
      return ReadElements(listValue, [&](const VBE::Slice& e) { return ReadListEntry(e, list.emplace_back()); });
    });
    if (!read) return false;
    out.insert_or_assign(std::move(key), std::move(group));
    return true;
  });
}

void WriteDataVersions(VBE::Writer& w, const DataVersionMap& versions) {
  w.Command('A');
  for (const auto& [dataId, v] : versions) {
    w.WriteInt(dataId);
    w.Command('A');
    // The triple runs basic version, body version, log count, the reverse of the struct. All three
    // are signed integers, so a swap on one side only would pass the reader's type checks and mix
    // up the versions.
    w.WriteInt(v.basicVersion);
    w.WriteInt(v.bodyVersion);
    w.WriteInt(v.logCount);
    w.Command('C');
  }
  w.Command('C');
}

bool ReadDataVersions(const VBE::Slice& value, DataVersionMap& out) {
  return ReadPairs(value, [&](const VBE::Slice& k, const VBE::Slice& v) {
    int64_t dataId = 0;
    DataVersions versions;
    VBE::Array triple;
    // The order of the tests matters: the elements of triple are touched only after OpenArray has
    // confirmed that there are at least three.
    if (!ReadSigned(k, dataId) || !OpenArray(v, 3, triple) || !ReadSigned(triple.At(0), versions.basicVersion) ||
        !ReadSigned(triple.At(1), versions.bodyVersion) || !ReadSigned(triple.At(2), versions.logCount)) {
      return false;
    }
    out.insert_or_assign(dataId, versions);
    return true;
  });
}

// --- records

void WriteUserBasic(VBE::Writer& w, const UserBasic& user) {
  w.Command('A');
  w.WriteText(user.text);
  WriteTags(w, user.tags);
  w.WriteInt(user.version);
  w.Command('C');
}

bool ReadUserBasic(const VBE::Slice& value, UserBasic& out) {
  VBE::Array a;
  return OpenArray(value, 3, a) && VBE::GetString(a.At(0), out.text) && ReadTags(a.At(1), out.tags) &&
         ReadSigned(a.At(2), out.version);
}

// Writes eleven elements, last declared field first, so text is element 0 and version element 10.
// The two flags share a type, as do the three numbers, so exchanging them on one side would still
// read without failure but fill the wrong fields.
void WriteSpaceBasic(VBE::Writer& w, const SpaceBasic& space) {
  w.Command('A');
  w.WriteText(space.text);
  w.WriteInt(space.stamp);
  w.WriteBool(space.flag2);
  w.WriteBool(space.flag1);
  WriteSpaceLists(w, space.lists);
  w.WriteUInt(space.number3);
  w.WriteUInt(space.number2);
  w.WriteUInt(space.number1);
  WriteKeyedMap(w, space.keyed);
  WriteTags(w, space.tags);
  w.WriteInt(space.version);
  w.Command('C');
}

// The && chain reads from left to right and ends at the first mismatch. If flag2 fails, for
// example, text and stamp are already filled while the later fields keep their old values.
bool ReadSpaceBasic(const VBE::Slice& value, SpaceBasic& out) {
  VBE::Array a;
  return OpenArray(value, 11, a) && VBE::GetString(a.At(0), out.text) && ReadSigned(a.At(1), out.stamp) &&
         VBE::TryGetBool(a.At(2), out.flag2) && VBE::TryGetBool(a.At(3), out.flag1) &&
         ReadSpaceLists(a.At(4), out.lists) && ReadUnsigned(a.At(5), out.number3) &&
         ReadUnsigned(a.At(6), out.number2) && ReadUnsigned(a.At(7), out.number1) && ReadKeyedMap(a.At(8), out.keyed) &&
         ReadTags(a.At(9), out.tags) && ReadSigned(a.At(10), out.version);
}

void WriteDataBasic(VBE::Writer& w, const DataBasic& basic) {
  w.Command('A');
  w.WriteText(basic.type);
  WriteTimes(w, basic.times);
  WriteTags(w, basic.tags);
  w.WriteInt(basic.version);
  w.Command('C');
}

bool ReadDataBasic(const VBE::Slice& value, DataBasic& out) {
  VBE::Array a;
  return OpenArray(value, 4, a) && VBE::GetString(a.At(0), out.type) && ReadTimes(a.At(1), out.times) &&
         ReadTags(a.At(2), out.tags) && ReadSigned(a.At(3), out.version);
}

void WriteDataBody(VBE::Writer& w, const DataBody& body) {
  w.Command('A');
  w.WriteBytes(body.bytes.data(), body.bytes.size());
  w.WriteInt(body.version);
  w.Command('C');
}

// The count must be exactly two, while the item's other two parts tolerate extra elements or
// entries of their own.
bool ReadDataBody(const VBE::Slice& value, DataBody& out) {
  VBE::Array a;
  return OpenExactly(value, 2, a) && ReadBytes(a.At(0), out.bytes) && ReadSigned(a.At(1), out.version);
}

void WriteDataLogs(VBE::Writer& w, const std::vector<DataLog>& logs) {
  w.Command('A');
  for (const DataLog& log : logs) WriteDataLog(w, log);
  w.Command('C');
}

bool ReadDataLogs(const VBE::Slice& value, std::vector<DataLog>& out) {
  // Each entry is appended first and then filled in place, so a failing one stays in out as a
  // partial last element behind the earlier entries.
  return ReadElements(value, [&](const VBE::Slice& e) { return ReadDataLog(e, out.emplace_back()); });
}

// Each part is a complete nested array with its own codec, so the same functions also serve for a
// part encoded alone.
void WriteDataAll(VBE::Writer& w, const DataAll& item) {
  w.Command('A');
  WriteDataBasic(w, item.basic);
  WriteDataBody(w, item.body);
  WriteDataLogs(w, item.logs);
  w.Command('C');
}

bool ReadDataAll(const VBE::Slice& value, DataAll& out) {
  VBE::Array a;
  return OpenArray(value, 3, a) && ReadDataBasic(a.At(0), out.basic) && ReadDataBody(a.At(1), out.body) &&
         ReadDataLogs(a.At(2), out.logs);
}

void WriteSpaceMembers(VBE::Writer& w, const SpaceMembers& members) {
  w.Command('A');
  // usersB comes first and usersA third. Both maps have the same shape, so only the position tells
  // them apart.
  WriteMemberMap(w, members.usersB);
  WriteKeyedMap(w, members.keyed);
  WriteMemberMap(w, members.usersA);
  w.WriteInt(members.version);
  w.Command('C');
}

bool ReadSpaceMembers(const VBE::Slice& value, SpaceMembers& out) {
  VBE::Array a;
  return OpenArray(value, 4, a) && ReadMemberMap(a.At(0), out.usersB) && ReadKeyedMap(a.At(1), out.keyed) &&
         ReadMemberMap(a.At(2), out.usersA) && ReadSigned(a.At(3), out.version);
}

void WriteSubSpace(VBE::Writer& w, const SubSpace& sub) {
  w.Command('A');
  WriteSpaceMembers(w, sub.members);
  WriteDataVersions(w, sub.dataVersions);
  w.Command('C');
}

// Fills just the members and the data versions; the subscribe state, the load flags and the
// pending ids in out keep the values they had.
bool ReadSubSpace(const VBE::Slice& value, SubSpace& out) {
  VBE::Array a;
  return OpenArray(value, 2, a) && ReadSpaceMembers(a.At(0), out.members) &&
         ReadDataVersions(a.At(1), out.dataVersions);
}

void WriteSessionSpaces(VBE::Writer& w, const UserSpaces& spaces) {
  w.Command('A');
  WriteTextSet(w, spaces.names);
  w.WriteInt(spaces.version);
  w.Command('C');
}

bool ReadSessionSpaces(const VBE::Slice& value, UserSpaces& out) {
  VBE::Array a;
  return OpenExactly(value, 2, a) && ReadTextSet(a.At(0), out.names) && ReadSigned(a.At(1), out.version);
}

// Written in declaration order, token first, unlike the user and space records, which run
// backwards.
void WriteSession(VBE::Writer& w, const Session& session) {
  w.Command('A');
  w.WriteText(session.token);
  w.WriteInt(session.userId);
  w.WriteText(session.mobileNumber);
  WriteUserBasic(w, session.own);
  WriteSessionSpaces(w, session.userSpaces);
  WriteTextSet(w, session.subscribedNames);
  w.Command('C');
}

// A failure in a nested reader, such as a user record with fewer than three elements, fails the
// whole session even though the token and user id were already read.
bool ReadSession(const VBE::Slice& value, Session& out) {
  VBE::Array a;
  return OpenArray(value, 6, a) && VBE::GetString(a.At(0), out.token) && ReadSigned(a.At(1), out.userId) &&
         VBE::GetString(a.At(2), out.mobileNumber) && ReadUserBasic(a.At(3), out.own) &&
         ReadSessionSpaces(a.At(4), out.userSpaces) && ReadTextSet(a.At(5), out.subscribedNames);
}

}  // namespace Velmar::Shoal

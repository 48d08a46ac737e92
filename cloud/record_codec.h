#pragma once

#include <cstdint>
#include <vector>

#include "cloud/cache_records.h"
#include "cloud/vbe_slice.h"
#include "cloud/vbe_writer.h"

namespace Velmar::Shoal {

// The VBE forms in which the cache records travel in messages and are stored
// in the disk cache. Each Write… appends one value to the writer (callers
// pass VBE::SharedWriter() on the UI thread); each Read… reads the value at
// the start of the Slice into the target and returns false at the first
// element of the wrong type, a missing element or an odd flat map.
//
// Reading rules shared by every decoder: an element must have exactly the
// VBE type its layout names (signed and unsigned integers are not
// interchangeable, nil is accepted nowhere); elements past the listed ones
// are ignored, except where a count of exactly two is stated; a repeated
// key keeps its last value and a repeated text collapses; decoders that fill
// a list append to it. On failure the target may hold part of the value:
// decode into a fresh record and keep it only on success.
//
// Element order, index 0 first (most records list their fields in reverse):
//   UserBasic     [text, tags, version]
//   SpaceBasic    [text, stamp, flag2, flag1, lists, number3 (uint),
//                  number2 (uint), number1 (uint), keyed, tags, version]
//   DataBasic     [type, times, tags, version]
//   DataBody      [bytes, version]                         exactly two
//   DataLog       [number2, number1, text2, text1]
//   DataAll       [basic, body, [DataLog…]]
//   SpaceMembers  [usersB, keyed, usersA, version]
//   SubSpace      [members, dataVersions]
//   Session       [token, user id, mobile number, UserBasic,
//                  [space names, version], subscribed names]
// and the shared pieces:
//   tags          flat [key, value, …] in the hash map's order
//   text set      [text, …] ascending
//   times         [int, …]
//   keyed map     flat [key, [id, tags], …]                value exactly two
//   member map    flat [user id, [textSets, tags], …]      value exactly two;
//                 textSets flat [key, text set, …]
//   lists         flat [key, [[ListEntry…]…], …]; ListEntry
//                 [number3 (int), number2 (uint), flag (bool), number1 (int)]
//   dataVersions  flat [data id, [basicVersion, bodyVersion, logCount], …]

void WriteTags(VBE::Writer& w, const Tags& tags);
bool ReadTags(const VBE::Slice& value, Tags& out);
void WriteTextSet(VBE::Writer& w, const TextSet& texts);
bool ReadTextSet(const VBE::Slice& value, TextSet& out);
void WriteTimes(VBE::Writer& w, const std::vector<int64_t>& times);
bool ReadTimes(const VBE::Slice& value, std::vector<int64_t>& out);
void WriteKeyedMap(VBE::Writer& w, const std::map<std::string, KeyedEntry>& keyed);
bool ReadKeyedMap(const VBE::Slice& value, std::map<std::string, KeyedEntry>& out);
void WriteMemberMap(VBE::Writer& w, const std::map<int64_t, MemberEntry>& members);
bool ReadMemberMap(const VBE::Slice& value, std::map<int64_t, MemberEntry>& out);
void WriteSpaceLists(VBE::Writer& w, const std::map<std::string, ListGroup>& lists);
bool ReadSpaceLists(const VBE::Slice& value, std::map<std::string, ListGroup>& out);
void WriteDataVersions(VBE::Writer& w, const DataVersionMap& versions);
bool ReadDataVersions(const VBE::Slice& value, DataVersionMap& out);

void WriteUserBasic(VBE::Writer& w, const UserBasic& user);
bool ReadUserBasic(const VBE::Slice& value, UserBasic& out);
void WriteSpaceBasic(VBE::Writer& w, const SpaceBasic& space);
bool ReadSpaceBasic(const VBE::Slice& value, SpaceBasic& out);
void WriteDataBasic(VBE::Writer& w, const DataBasic& basic);
bool ReadDataBasic(const VBE::Slice& value, DataBasic& out);
void WriteDataBody(VBE::Writer& w, const DataBody& body);
bool ReadDataBody(const VBE::Slice& value, DataBody& out);
// The array of DataLog values; Read appends to the list.
void WriteDataLogs(VBE::Writer& w, const std::vector<DataLog>& logs);
bool ReadDataLogs(const VBE::Slice& value, std::vector<DataLog>& out);
void WriteDataAll(VBE::Writer& w, const DataAll& item);
bool ReadDataAll(const VBE::Slice& value, DataAll& out);
void WriteSpaceMembers(VBE::Writer& w, const SpaceMembers& members);
bool ReadSpaceMembers(const VBE::Slice& value, SpaceMembers& out);
// Only the stored part of a SubSpace: members and data versions.
void WriteSubSpace(VBE::Writer& w, const SubSpace& sub);
bool ReadSubSpace(const VBE::Slice& value, SubSpace& out);
// The pair [space names, version]; exactly two elements.
void WriteSessionSpaces(VBE::Writer& w, const UserSpaces& spaces);
bool ReadSessionSpaces(const VBE::Slice& value, UserSpaces& out);
void WriteSession(VBE::Writer& w, const Session& session);
// The session is only ever written by the client; reading it serves the
// record tool and the tests.
bool ReadSession(const VBE::Slice& value, Session& out);

// Reads a signed integer into a field of any width (cut to it); false for
// any other type.
bool ReadSigned(const VBE::Slice& value, int64_t& out);
bool ReadSigned(const VBE::Slice& value, int32_t& out);
bool ReadSigned(const VBE::Slice& value, int8_t& out);

}  // namespace Velmar::Shoal

/*
 * Converts the service's replies and pushes between their fields and the wire. An encoder builds
 * the whole message: Begin opens the message and payload arrays, the fields follow in wire order,
 * End closes both; UserSpacesReturn alone opens its array itself. A decoder receives only the
 * payload, after DecodeHeader has taken the op code, and reads elements by position in a chain
 * that stops at the first one that does not fit. Fields read before that point may already have
 * changed, so a message whose Decode returned false must not be used. Encode and Decode share no
 * layout table: a change to one needs the same change in the other.
 */
#include "cloud/shoal_replies.h"

#include "cloud/record_codec.h"
#include "cloud/shoal_requests.h"
#include "cloud/vbe_array.h"

namespace Velmar::Shoal {

namespace {

// Opens the payload array: at least `count` elements, or exactly that many.
bool Payload(const VBE::Slice& payload, uint32_t count, VBE::Array& out) {
  if (!payload.IsArray()) return false;
  out = VBE::Array(payload);
  // A minimum, so later additions to a payload do not break it: with a count of 3, two elements
  // fail and four pass. `out` is set in both cases and means nothing to a caller that got false.
  return out.Count() >= count;
}

// Refuses surplus elements as well: a third element fails here, where Payload with a count of 2
// would ignore it.
bool PayloadOfTwo(const VBE::Slice& payload, VBE::Array& out) { return Payload(payload, 2, out) && out.Count() == 2; }

// Reset, the op code, then the payload array is left open for the fields.
void Begin(VBE::Writer& w, uint16_t op) {
  w.Reset();
  w.Command('A');
  w.WriteUInt(op);
  w.Command('A');
}

// Closes the payload array and then the message array, matching the two that Begin opened. A list
// an encoder opens in between must be closed before this call.
void End(VBE::Writer& w) {
  w.Command('C');
  w.Command('C');
}

// The three parts of a data item each have their own codec.
void WritePart(VBE::Writer& w, const DataBasic& part) { WriteDataBasic(w, part); }
void WritePart(VBE::Writer& w, const DataBody& part) { WriteDataBody(w, part); }
void WritePart(VBE::Writer& w, const std::vector<DataLog>& part) { WriteDataLogs(w, part); }
// The static type of the part picks the overload in DataPartReturn, so a new part type needs both
// a WritePart and a ReadPart here, besides its instantiation further down.
bool ReadPart(const VBE::Slice& v, DataBasic& part) { return ReadDataBasic(v, part); }
bool ReadPart(const VBE::Slice& v, DataBody& part) { return ReadDataBody(v, part); }
bool ReadPart(const VBE::Slice& v, std::vector<DataLog>& part) { return ReadDataLogs(v, part); }

// Calls `each` with every element of an array value.
template <class Each>
bool ForEachElement(const VBE::Slice& value, Each&& each) {
  // A value that is no array is refused, while an empty array succeeds without a single call.
  if (!value.IsArray()) return false;
  const VBE::Array a(value);
  for (uint32_t i = 0; i < a.Count(); ++i) {
    // The first refusal ends the walk; whatever `each` stored for earlier elements stays stored.
    if (!each(a.At(i))) return false;
  }
  return true;
}

// The wire order is kind, V, U, the reverse of the struct's declaration. V and U have the same
// type, so swapping them would still compile; only agreement with ReadCondition keeps them apart.
void WriteCondition(VBE::Writer& w, const QueryCondition& c) {
  w.Command('A');
  w.WriteInt(c.kind);
  w.WriteInt(c.numberV);
  w.WriteInt(c.numberU);
  w.Command('C');
}

bool ReadCondition(const VBE::Slice& value, QueryCondition& out) {
  VBE::Array a;
  return Payload(value, 3, a) && ReadSigned(a.At(0), out.kind) && ReadSigned(a.At(1), out.numberV) &&
         ReadSigned(a.At(2), out.numberU);
}

void WriteQueryRecord(VBE::Writer& w, const QueryRecord& q) {
  w.Command('A');
  w.WriteText(q.textT);
  w.WriteBool(q.flagS);
  w.WriteText(q.textR);
  // The conditions are one nested array, the record's fourth element. It is written even when
  // empty, because the reader expects the two numbers behind it at positions 4 and 5.
  w.Command('A');
  for (const QueryCondition& c : q.conditions) WriteCondition(w, c);
  w.Command('C');
  w.WriteInt(q.numberQ);
  w.WriteInt(q.numberP);
  w.Command('C');
}

bool ReadQueryRecord(const VBE::Slice& value, QueryRecord& out) {
  VBE::Array a;
  if (!Payload(value, 6, a) || !VBE::GetString(a.At(0), out.textT) || !VBE::TryGetBool(a.At(1), out.flagS) ||
      !VBE::GetString(a.At(2), out.textR)) {
    return false;
  }
  // Each condition is appended first and filled afterwards, so a bad one remains at the end of the
  // list when reading fails. Nothing clears the list, which therefore has to be empty on entry.
  const bool conditionsRead =
      ForEachElement(a.At(3), [&](const VBE::Slice& e) { return ReadCondition(e, out.conditions.emplace_back()); });
  return conditionsRead && ReadSigned(a.At(4), out.numberQ) && ReadSigned(a.At(5), out.numberP);
}

void WriteQueryItem(VBE::Writer& w, const QueryItem& item) {
  w.Command('A');
  w.WriteInt(item.dataId);
  w.WriteText(item.spaceName);
  w.WriteInt(item.number);
  WriteTimes(w, item.times);
  w.Command('C');
}

bool ReadQueryItem(const VBE::Slice& value, QueryItem& out) {
  VBE::Array a;
  return Payload(value, 4, a) && ReadSigned(a.At(0), out.dataId) && VBE::GetString(a.At(1), out.spaceName) &&
         ReadSigned(a.At(2), out.number) && ReadTimes(a.At(3), out.times);
}

}  // namespace

// --- GetTokenOut

void GetTokenOut::Encode(VBE::Writer& w) const {
  Begin(w, op);
  w.WriteInt(result);
  w.WriteText(token);
  End(w);
}

bool GetTokenOut::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  // Both elements are required whatever the result says: a reply that reports an error must still
  // carry a text for the token.
  return Payload(payload, 2, a) && ReadSigned(a.At(0), result) && VBE::GetString(a.At(1), token);
}

// --- LoginOut

void LoginOut::Encode(VBE::Writer& w) const {
  // With result 0 and user id 42 the finished message is [1002, [0, 42]].
  Begin(w, op);
  w.WriteInt(result);
  w.WriteInt(userId);
  End(w);
}

bool LoginOut::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  return PayloadOfTwo(payload, a) && ReadSigned(a.At(0), result) && ReadSigned(a.At(1), userId);
}

// --- UserBasicReturn

void UserBasicReturn::Encode(VBE::Writer& w) const {
  Begin(w, op);
  w.WriteInt(userId);
  WriteUserBasic(w, user);
  End(w);
}

bool UserBasicReturn::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  return PayloadOfTwo(payload, a) && ReadSigned(a.At(0), userId) && ReadUserBasic(a.At(1), user);
}

// --- UserSpacesReturn: the payload is the session's space pair itself.

void UserSpacesReturn::Encode(VBE::Writer& w) const {
  w.Reset();
  // Opens the message array only. WriteSessionSpaces supplies the payload array, so Begin would
  // wrap the pair in one array too many.
  w.Command('A');
  w.WriteUInt(op);
  WriteSessionSpaces(w, spaces);
  w.Command('C');
}

// The payload goes on whole; ReadSessionSpaces alone decides whether it fits.
bool UserSpacesReturn::Decode(const VBE::Slice& payload) { return ReadSessionSpaces(payload, spaces); }

// --- GetAllSpaceNamesOut

void GetAllSpaceNamesOut::Encode(VBE::Writer& w) const {
  Begin(w, op);
  w.WriteInt(result);
  WriteTextSet(w, names);
  End(w);
}

bool GetAllSpaceNamesOut::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  return PayloadOfTwo(payload, a) && ReadSigned(a.At(0), result) && ReadTextSet(a.At(1), names);
}

// --- SpaceBasicReturn

void SpaceBasicReturn::Encode(VBE::Writer& w) const {
  Begin(w, op);
  w.WriteText(spaceName);
  WriteSpaceBasic(w, space);
  End(w);
}

bool SpaceBasicReturn::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  return PayloadOfTwo(payload, a) && VBE::GetString(a.At(0), spaceName) && ReadSpaceBasic(a.At(1), space);
}

// --- SpaceMembersReturn

void SpaceMembersReturn::Encode(VBE::Writer& w) const {
  Begin(w, op);
  w.WriteText(spaceName);
  WriteSpaceMembers(w, members);
  End(w);
}

bool SpaceMembersReturn::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  return PayloadOfTwo(payload, a) && VBE::GetString(a.At(0), spaceName) && ReadSpaceMembers(a.At(1), members);
}

// --- SubscribeSpaceOut

void SubscribeSpaceOut::Encode(VBE::Writer& w) const {
  Begin(w, op);
  w.WriteInt(result);
  w.WriteText(spaceName);
  WriteDataVersions(w, dataVersions);
  End(w);
}

bool SubscribeSpaceOut::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  return Payload(payload, 3, a) && ReadSigned(a.At(0), result) && VBE::GetString(a.At(1), spaceName) &&
         ReadDataVersions(a.At(2), dataVersions);
}

// --- DataResultOut

void DataResultOut::Encode(VBE::Writer& w) const {
  // The op code comes from the object, which lets UpdateDataOut and SetDeletedTagToArchiveDataOut
  // share this layout and differ on the wire only by that number.
  Begin(w, op);
  w.WriteInt(result);
  w.WriteText(spaceName);
  w.WriteInt(dataId);
  End(w);
}

bool DataResultOut::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  return Payload(payload, 3, a) && ReadSigned(a.At(0), result) && VBE::GetString(a.At(1), spaceName) &&
         ReadSigned(a.At(2), dataId);
}

// --- DataPartReturn

template <uint16_t kOp, class Part>
void DataPartReturn<kOp, Part>::Encode(VBE::Writer& w) const {
  Begin(w, op);
  w.WriteText(spaceName);
  w.WriteInt(dataId);
  WritePart(w, part);
  End(w);
}

template <uint16_t kOp, class Part>
bool DataPartReturn<kOp, Part>::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  return Payload(payload, 3, a) && VBE::GetString(a.At(0), spaceName) && ReadSigned(a.At(1), dataId) &&
         ReadPart(a.At(2), part);
}

// The header declares these instantiations extern and the member definitions exist only here, so
// each one must be listed. Leaving one out shows up as an unresolved symbol when linking.
template class DataPartReturn<kOpDataBasicReturn, DataBasic>;
template class DataPartReturn<kOpDataBodyReturn, DataBody>;
template class DataPartReturn<kOpDataLogsReturn, std::vector<DataLog>>;

// --- DataGoneReturn

template <uint16_t kOp>
void DataGoneReturn<kOp>::Encode(VBE::Writer& w) const {
  Begin(w, op);
  w.WriteText(spaceName);
  w.WriteInt(dataId);
  End(w);
}

template <uint16_t kOp>
bool DataGoneReturn<kOp>::Decode(const VBE::Slice& payload) {
  // Borrows the request's decoder for the same two elements. Decoding into a local keeps this
  // object's fields unchanged on failure, and the request's own op code is never copied over.
  GetArchiveDataIn pair;
  if (!pair.Decode(payload)) return false;
  spaceName = std::move(pair.spaceName);
  dataId = pair.dataId;
  return true;
}

template class DataGoneReturn<kOpDataArchivedReturn>;
template class DataGoneReturn<kOpDataDeletedReturn>;

// --- NewData2Out

void NewData2Out::Encode(VBE::Writer& w) const {
  Begin(w, op);
  w.WriteInt(result);
  w.WriteText(spaceName);
  w.WriteInt(dataId);
  WriteDataBasic(w, basic);
  End(w);
}

bool NewData2Out::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  return Payload(payload, 4, a) && ReadSigned(a.At(0), result) && VBE::GetString(a.At(1), spaceName) &&
         ReadSigned(a.At(2), dataId) && ReadDataBasic(a.At(3), basic);
}

// --- GetArchiveDataOut

void GetArchiveDataOut::Encode(VBE::Writer& w) const {
  Begin(w, op);
  w.WriteInt(result);
  w.WriteText(spaceName);
  w.WriteInt(dataId);
  WriteDataAll(w, item);
  End(w);
}

bool GetArchiveDataOut::Decode(const VBE::Slice& payload) {
  // All four elements are needed even with a non-zero result; a reply of only result, space name
  // and data id does not decode.
  VBE::Array a;
  return Payload(payload, 4, a) && ReadSigned(a.At(0), result) && VBE::GetString(a.At(1), spaceName) &&
         ReadSigned(a.At(2), dataId) && ReadDataAll(a.At(3), item);
}

// --- QueryDataOut

void QueryDataOut::Encode(VBE::Writer& w) const {
  // For result 0, number 5, the single hit (7, 3) and a true flag this gives [4000, [0, 5, [[7,
  // 3]], true]]. Without hits the third element is an empty array, so the flag stays fourth.
  Begin(w, op);
  w.WriteInt(result);
  w.WriteInt(number);
  w.Command('A');
  for (const auto& [dataId, second] : hits) {
    w.Command('A');
    w.WriteInt(dataId);
    w.WriteInt(second);
    w.Command('C');
  }
  w.Command('C');
  w.WriteBool(flag);
  End(w);
}

bool QueryDataOut::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  if (!Payload(payload, 4, a) || !ReadSigned(a.At(0), result) || !ReadSigned(a.At(1), number)) {
    return false;
  }
  const bool hitsRead = ForEachElement(a.At(2), [&](const VBE::Slice& e) {
    VBE::Array pair;
    // The reference is used only within this call, since the next emplace_back may move the
    // vector's storage. An element that is no pair leaves a zero hit behind, but Decode then
    // returns false.
    auto& hit = hits.emplace_back();
    return PayloadOfTwo(e, pair) && ReadSigned(pair.At(0), hit.first) && ReadSigned(pair.At(1), hit.second);
  });
  return hitsRead && VBE::TryGetBool(a.At(3), flag);
}

// --- QueryData2Out

void QueryData2Out::Encode(VBE::Writer& w) const {
  Begin(w, op);
  w.WriteInt(result);
  WriteQueryRecord(w, query);
  w.Command('A');
  for (const QueryItem& item : items) WriteQueryItem(w, item);
  w.Command('C');
  w.WriteBool(flag);
  End(w);
}

bool QueryData2Out::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  if (!Payload(payload, 4, a) || !ReadSigned(a.At(0), result) || !ReadQueryRecord(a.At(1), query)) {
    return false;
  }
  // Items are appended to what the vector already holds, so decoding twice into one object would
  // keep the first answer's items ahead of the second's.
  const bool itemsRead =
      ForEachElement(a.At(2), [&](const VBE::Slice& e) { return ReadQueryItem(e, items.emplace_back()); });
  return itemsRead && VBE::TryGetBool(a.At(3), flag);
}

}  // namespace Velmar::Shoal

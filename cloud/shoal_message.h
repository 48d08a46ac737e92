#pragma once

#include <cstdint>

#include "cloud/vbe_array.h"
#include "cloud/vbe_bounds.h"
#include "cloud/vbe_slice.h"
#include "cloud/vbe_writer.h"

namespace Velmar::Shoal {

// Op codes of the cloud data service. Every message on the wire is the array
// [op code (unsigned), payload]; op 1 never travels, the connection makes it.
enum OpCode : uint16_t {
  kOpNotifyStatus = 1,
  kOpGetToken = 1000,
  kOpGetVerifyCode = 1001,
  kOpLogin = 1002,
  kOpHeartbeat = 1003,
  kOpLogout = 1004,
  kOpSetUserTags = 1005,
  kOpGetUserBasic = 1006,
  kOpUserBasicReturn = 1007,
  kOpUserSpacesReturn = 1008,
  kOpFindUserBasic = 1009,
  kOpCreateSpace = 2000,
  kOpStopSpace = 2001,
  kOpResumeSpace = 2002,
  kOpSetSpaceOtherConfs = 2003,
  kOpGetAllSpaceNames = 2004,
  kOpGetSpaceBasic = 2005,
  kOpSubscribeSpace = 2006,
  kOpChangeEntryCode = 2007,
  kOpSetSpaceTags = 2008,
  kOpApplyGroup = 2009,
  kOpApplyRole = 2010,
  kOpAuditApply = 2011,
  kOpDeleteMember = 2012,
  kOpDeleteGroup = 2013,
  kOpSetMemberTags = 2014,
  kOpSetGroupTags = 2015,
  kOpSpaceBasicReturn = 2016,
  kOpSpaceMembersReturn = 2017,
  kOpSetRoles = 2018,
  kOpFindSpaceBasic = 2019,
  kOpNewData = 3000,
  kOpSetDataTags = 3001,
  kOpSetDataTimes = 3002,
  kOpUpdateData = 3003,
  kOpAddLog = 3004,
  kOpArchiveData = 3005,
  kOpDeleteData = 3006,
  kOpGetData = 3007,
  kOpDataBasicReturn = 3008,
  kOpDataBodyReturn = 3009,
  kOpDataLogsReturn = 3010,
  kOpDataArchivedReturn = 3011,
  kOpDataDeletedReturn = 3012,
  kOpNewData2 = 3013,
  kOpQueryData = 4000,
  kOpGetArchiveData = 4001,
  kOpSetDeletedTagToArchiveData = 4002,
  kOpQueryData2 = 4003,
};

// What a message of the service, and a record the cache stores, may hold:
// no record nests deeper than 8 levels; a map of more than 20 000 entries
// (a space's data items, its members) or a set or list of more than 40 000
// is none the program works with; and 400 000 elements in all keep a decoded
// message to some tens of MiB. A value beyond them is refused whole.
inline constexpr VBE::Bounds kMessageBounds{16, 40000, 400000};

// Base of the requests the client sends. A request lives on the sender's
// stack: fill the fields, Validate, Encode into the shared writer, send.
class BaseIn {
 public:
  explicit BaseIn(uint16_t op) : op(op) {}
  virtual ~BaseIn() = default;

  // Resets the writer and writes the whole message.
  virtual void Encode(VBE::Writer& writer) const;
  // Returns whether the field values may be sent.
  virtual bool Validate() const { return true; }
  // Reads a payload back into the fields; false when it does not fit.
  virtual bool Decode(const VBE::Slice& payload) { return true; }

  uint16_t op;

 protected:
  // Appends the payload value after the op code; nothing for a request
  // without payload.
  virtual void WritePayload(VBE::Writer& writer) const {}
};

// Base of the replies, pushes and local notifications the client receives,
// held as shared pointers and told apart by op code and dynamic type.
class BaseOut {
 public:
  explicit BaseOut(uint16_t op = 0) : op(op) {}
  virtual ~BaseOut() = default;

  // Writes the message; the plain message is the array of its op code alone.
  virtual void Encode(VBE::Writer& writer) const;
  // Reads the payload; the plain message accepts any payload.
  virtual bool Decode(const VBE::Slice& payload) { return true; }
  // Compares the fields, for the replies' own comparisons.
  bool operator==(const BaseOut&) const = default;

  uint16_t op;
};

// Takes a received message apart: the array needs an unsigned op code as its
// first element, whose low 16 bits become the message's op code; with exactly
// two elements the message's Decode reads the second (to the end of the
// payload), with one or three and more the message carries only its op code.
bool DecodeHeader(BaseOut& message, const VBE::Array& top);
bool DecodeHeader(BaseIn& message, const VBE::Array& top);

// The connection's progress, made locally and never sent: status is a
// connection status (0 not connected, 1 connecting, 2 connected); link, for
// status 2, the number of the link that came up (0 otherwise), which the
// messages after it came on.
class NotifyStatusOut : public BaseOut {
 public:
  explicit NotifyStatusOut(int32_t status = 0, uint32_t link = 0)
      : BaseOut(kOpNotifyStatus), status(status), link(link) {}
  int32_t status;
  uint32_t link;
};

}  // namespace Velmar::Shoal

#pragma once

#include <cstdint>

#include "cloud/shoal_message.h"

namespace Velmar::Shoal {

// A reply that carries only the service's result code: the message is
// [op, result] with the result a bare signed integer. The factory creates it
// with result -1, which stays when the reply comes without payload.
class ResultOut : public BaseOut {
 public:
  explicit ResultOut(uint16_t op) : BaseOut(op) {}

  void Encode(VBE::Writer& writer) const override;
  // The payload must be a signed integer; its low 32 bits become the result.
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const ResultOut&) const = default;

  int32_t result = -1;
};

// One class per op code, so handlers can tell the replies apart by type.
template <uint16_t kOp>
class ResultReply final : public ResultOut {
 public:
  static constexpr uint16_t kOpCode = kOp;
  ResultReply() : ResultOut(kOp) {}
};

using GetVerifyCodeOut = ResultReply<kOpGetVerifyCode>;
using LogoutOut = ResultReply<kOpLogout>;
using SetUserTagsOut = ResultReply<kOpSetUserTags>;
using GetUserBasicOut = ResultReply<kOpGetUserBasic>;
using FindUserBasicOut = ResultReply<kOpFindUserBasic>;
using CreateSpaceOut = ResultReply<kOpCreateSpace>;
using StopSpaceOut = ResultReply<kOpStopSpace>;
using ResumeSpaceOut = ResultReply<kOpResumeSpace>;
using SetSpaceOtherConfsOut = ResultReply<kOpSetSpaceOtherConfs>;
using GetSpaceBasicOut = ResultReply<kOpGetSpaceBasic>;
using ChangeEntryCodeOut = ResultReply<kOpChangeEntryCode>;
using SetSpaceTagsOut = ResultReply<kOpSetSpaceTags>;
using ApplyGroupOut = ResultReply<kOpApplyGroup>;
using ApplyRoleOut = ResultReply<kOpApplyRole>;
using AuditApplyOut = ResultReply<kOpAuditApply>;
using DeleteMemberOut = ResultReply<kOpDeleteMember>;
using DeleteGroupOut = ResultReply<kOpDeleteGroup>;
using SetMemberTagsOut = ResultReply<kOpSetMemberTags>;
using SetGroupTagsOut = ResultReply<kOpSetGroupTags>;
using SetRolesOut = ResultReply<kOpSetRoles>;
using FindSpaceBasicOut = ResultReply<kOpFindSpaceBasic>;
using NewDataOut = ResultReply<kOpNewData>;
using SetDataTagsOut = ResultReply<kOpSetDataTags>;
using SetDataTimesOut = ResultReply<kOpSetDataTimes>;
using AddLogOut = ResultReply<kOpAddLog>;
using ArchiveDataOut = ResultReply<kOpArchiveData>;
using DeleteDataOut = ResultReply<kOpDeleteData>;
using GetDataOut = ResultReply<kOpGetData>;

}  // namespace Velmar::Shoal

/*
 * Turns one received value into a typed message for the receiver. The value first passes a bounds
 * check, then a plain BaseOut reads the op code, the op code selects a creator from a sorted
 * constant table, and the new message decodes the same array again as its own class. A step that
 * refuses the value drops the connection and returns at once, so the receiver sees a message only
 * after its full decode. MessageWords words some of the drop reasons and reads no further than the
 * first element.
 */
#include "cloud/response_factory.h"

#include <algorithm>
#include <array>
#include <string>

#include "cloud/result_reply.h"
#include "cloud/shoal_replies.h"

namespace Velmar::Shoal {

namespace {

struct CreatorEntry {
  uint16_t op;
  ResponseCreator create;
};

// The signature does not depend on Message, so each instantiation fits a ResponseCreator pointer.
// A ResultReply made here starts with its own op code and result -1.
template <class Message>
std::shared_ptr<BaseOut> Create() {
  return std::make_shared<Message>();
}

// The messages the client can read, by ascending op code; an op code that is
// not here drops the connection. The heartbeat reply is not here: it is
// consumed before the table is consulted.
constexpr std::array kCreators{
    CreatorEntry{kOpGetToken, &Create<GetTokenOut>},
    CreatorEntry{kOpGetVerifyCode, &Create<GetVerifyCodeOut>},
    CreatorEntry{kOpLogin, &Create<LoginOut>},
    CreatorEntry{kOpLogout, &Create<LogoutOut>},
    CreatorEntry{kOpSetUserTags, &Create<SetUserTagsOut>},
    CreatorEntry{kOpGetUserBasic, &Create<GetUserBasicOut>},
    CreatorEntry{kOpUserBasicReturn, &Create<UserBasicReturn>},
    CreatorEntry{kOpUserSpacesReturn, &Create<UserSpacesReturn>},
    CreatorEntry{kOpFindUserBasic, &Create<FindUserBasicOut>},
    CreatorEntry{kOpCreateSpace, &Create<CreateSpaceOut>},
    CreatorEntry{kOpStopSpace, &Create<StopSpaceOut>},
    CreatorEntry{kOpResumeSpace, &Create<ResumeSpaceOut>},
    CreatorEntry{kOpSetSpaceOtherConfs, &Create<SetSpaceOtherConfsOut>},
    CreatorEntry{kOpGetAllSpaceNames, &Create<GetAllSpaceNamesOut>},
    CreatorEntry{kOpGetSpaceBasic, &Create<GetSpaceBasicOut>},
    CreatorEntry{kOpSubscribeSpace, &Create<SubscribeSpaceOut>},
    CreatorEntry{kOpChangeEntryCode, &Create<ChangeEntryCodeOut>},
    CreatorEntry{kOpSetSpaceTags, &Create<SetSpaceTagsOut>},
    CreatorEntry{kOpApplyGroup, &Create<ApplyGroupOut>},
    CreatorEntry{kOpApplyRole, &Create<ApplyRoleOut>},
    CreatorEntry{kOpAuditApply, &Create<AuditApplyOut>},
    CreatorEntry{kOpDeleteMember, &Create<DeleteMemberOut>},
    CreatorEntry{kOpDeleteGroup, &Create<DeleteGroupOut>},
    CreatorEntry{kOpSetMemberTags, &Create<SetMemberTagsOut>},
    CreatorEntry{kOpSetGroupTags, &Create<SetGroupTagsOut>},
    CreatorEntry{kOpSpaceBasicReturn, &Create<SpaceBasicReturn>},
    CreatorEntry{kOpSpaceMembersReturn, &Create<SpaceMembersReturn>},
    CreatorEntry{kOpSetRoles, &Create<SetRolesOut>},
    CreatorEntry{kOpFindSpaceBasic, &Create<FindSpaceBasicOut>},
    CreatorEntry{kOpNewData, &Create<NewDataOut>},
    CreatorEntry{kOpSetDataTags, &Create<SetDataTagsOut>},
    CreatorEntry{kOpSetDataTimes, &Create<SetDataTimesOut>},
    CreatorEntry{kOpUpdateData, &Create<UpdateDataOut>},
    CreatorEntry{kOpAddLog, &Create<AddLogOut>},
    CreatorEntry{kOpArchiveData, &Create<ArchiveDataOut>},
    CreatorEntry{kOpDeleteData, &Create<DeleteDataOut>},
    CreatorEntry{kOpGetData, &Create<GetDataOut>},
    CreatorEntry{kOpDataBasicReturn, &Create<DataBasicReturn>},
    CreatorEntry{kOpDataBodyReturn, &Create<DataBodyReturn>},
    CreatorEntry{kOpDataLogsReturn, &Create<DataLogsReturn>},
    CreatorEntry{kOpDataArchivedReturn, &Create<DataArchivedReturn>},
    CreatorEntry{kOpDataDeletedReturn, &Create<DataDeletedReturn>},
    CreatorEntry{kOpNewData2, &Create<NewData2Out>},
    CreatorEntry{kOpQueryData, &Create<QueryDataOut>},
    CreatorEntry{kOpGetArchiveData, &Create<GetArchiveDataOut>},
    CreatorEntry{kOpSetDeletedTagToArchiveData, &Create<SetDeletedTagToArchiveDataOut>},
    CreatorEntry{kOpQueryData2, &Create<QueryData2Out>},
};

// Compares neighbours with >=, so a repeated op code fails as well as a misplaced one: 2006
// followed by 2006 returns false. Run in the static_assert, it stops the build.
constexpr bool AscendingOps() {
  for (size_t i = 1; i < kCreators.size(); ++i) {
    if (kCreators[i - 1].op >= kCreators[i].op) return false;
  }
  return true;
}
static_assert(AscendingOps(), "the creator table is searched by halves");

}  // namespace

ResponseCreator FindResponseCreator(uint16_t op) {
  const auto it = std::lower_bound(kCreators.begin(), kCreators.end(), op,
                                   [](const CreatorEntry& e, uint16_t o) { return e.op < o; });
  // The search stops at the first entry whose op is not below the wanted one. Beyond the last
  // entry that is end(), which must be ruled out before the dereference; in a gap it is the next
  // higher entry, so equality is tested too.
  return it != kCreators.end() && it->op == op ? it->create : nullptr;
}

std::string MessageWords(const VBE::Slice& value) {
  // The op code, when the value begins as a message: its first element,
  // read without walking the rest.
  VBE::Header header;
  // An empty array has no first element to read, hence the length test.
  if (VBE::MeasureHeader(value, header).status == VBE::MeasureStatus::kComplete && header.type == VBE::kArray &&
      header.payloadLength > 0) {
    const VBE::Slice first(value.data() + header.payloadOffset, header.payloadLength);
    // The op code is cut to 16 bits: a first element of 67542 (65536 + 2006) gives "message 2006".
    if (first.IsUInt()) return "message " + std::to_string(static_cast<uint16_t>(first.GetUInt()));
  }
  return "a message";
}

void ResponseFactory(const VBE::Slice& value, VBECli& client, MessageReceiver& receiver) {
  // Before anything is decoded: what a value holds, not its bytes, is what
  // decoding it costs.
  const std::string over = VBE::CheckBounds(value, kMessageBounds);
  if (!over.empty()) {
    client.Drop(MessageWords(value) + " with " + over);
    return;
  }
  const VBE::Array top(value);
  BaseOut header;
  if (!DecodeHeader(header, top)) {
    client.Drop("a message that is no array beginning with an op code");
    return;
  }
  if (header.op == kOpHeartbeat) return;
  const ResponseCreator create = FindResponseCreator(header.op);
  if (create == nullptr) {
    client.Drop("a message of an unknown kind (op " + std::to_string(header.op) + ")");
    return;
  }
  std::shared_ptr<BaseOut> message = create();
  // The header object above was only the base class; this pass decodes into the class the op code
  // chose, so a payload that does not fit that class fails here.
  if (!DecodeHeader(*message, top)) {
    client.Drop(MessageWords(value) + " that does not read as its kind");
    return;
  }
  // The encoded size goes along because ShoalCache counts it towards its backlog.
  receiver.PushReceived(std::move(message), VBE::Measure(value).size);
}

}  // namespace Velmar::Shoal

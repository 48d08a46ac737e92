#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cloud/cache_records.h"
#include "cloud/shoal_message.h"

namespace Velmar::Shoal {

// The replies and pushes that carry more than a result code. The factory
// creates each with zero numbers and empty texts and containers, then
// decodes it; a payload that does not decode drops the connection. Fields
// are in declared order; each class notes its payload's element order.
// "Exactly two" payloads fail with any other count; elsewhere missing
// elements fail and surplus ones are ignored. Encode writes the layout that
// Decode reads (the client never sends these; tests and tools do).

// [result, token]: the session token, kept when the result is 0.
class GetTokenOut final : public BaseOut {
 public:
  GetTokenOut() : BaseOut(kOpGetToken) {}
  void Encode(VBE::Writer& w) const override;
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const GetTokenOut&) const = default;

  std::string token;
  int32_t result = 0;
};

// [result, user id], exactly two: the logged-in user on result 0.
class LoginOut final : public BaseOut {
 public:
  LoginOut() : BaseOut(kOpLogin) {}
  void Encode(VBE::Writer& w) const override;
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const LoginOut&) const = default;

  int32_t result = 0;
  int64_t userId = 0;
};

// [user id, user record], exactly two.
class UserBasicReturn final : public BaseOut {
 public:
  UserBasicReturn() : BaseOut(kOpUserBasicReturn) {}
  void Encode(VBE::Writer& w) const override;
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const UserBasicReturn&) const = default;

  int64_t userId = 0;
  UserBasic user;
};

// [[space name, …], version], exactly two: the user's spaces.
class UserSpacesReturn final : public BaseOut {
 public:
  UserSpacesReturn() : BaseOut(kOpUserSpacesReturn) {}
  void Encode(VBE::Writer& w) const override;
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const UserSpacesReturn&) const = default;

  UserSpaces spaces;
};

// [result, [space name, …]], exactly two.
class GetAllSpaceNamesOut final : public BaseOut {
 public:
  GetAllSpaceNamesOut() : BaseOut(kOpGetAllSpaceNames) {}
  void Encode(VBE::Writer& w) const override;
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const GetAllSpaceNamesOut&) const = default;

  int32_t result = 0;
  TextSet names;
};

// [space name, space record], exactly two.
class SpaceBasicReturn final : public BaseOut {
 public:
  SpaceBasicReturn() : BaseOut(kOpSpaceBasicReturn) {}
  void Encode(VBE::Writer& w) const override;
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const SpaceBasicReturn&) const = default;

  std::string spaceName;
  SpaceBasic space;
};

// [space name, member list], exactly two.
class SpaceMembersReturn final : public BaseOut {
 public:
  SpaceMembersReturn() : BaseOut(kOpSpaceMembersReturn) {}
  void Encode(VBE::Writer& w) const override;
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const SpaceMembersReturn&) const = default;

  std::string spaceName;
  SpaceMembers members;
};

// [result, space name, data versions]: the service's state of every data
// item of a subscribed space.
class SubscribeSpaceOut final : public BaseOut {
 public:
  SubscribeSpaceOut() : BaseOut(kOpSubscribeSpace) {}
  void Encode(VBE::Writer& w) const override;
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const SubscribeSpaceOut&) const = default;

  DataVersionMap dataVersions;
  std::string spaceName;
  int32_t result = 0;
};

// [result, space name, data id]: the answer to a change of one data item.
class DataResultOut : public BaseOut {
 public:
  explicit DataResultOut(uint16_t op) : BaseOut(op) {}
  void Encode(VBE::Writer& w) const override;
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const DataResultOut&) const = default;

  int64_t dataId = 0;
  std::string spaceName;
  int32_t result = 0;
};

class UpdateDataOut final : public DataResultOut {
 public:
  UpdateDataOut() : DataResultOut(kOpUpdateData) {}
};

class SetDeletedTagToArchiveDataOut final : public DataResultOut {
 public:
  SetDeletedTagToArchiveDataOut() : DataResultOut(kOpSetDeletedTagToArchiveData) {}
};

// [space name, data id, part]: one part of a data item, pushed.
template <uint16_t kOp, class Part>
class DataPartReturn final : public BaseOut {
 public:
  static constexpr uint16_t kOpCode = kOp;
  DataPartReturn() : BaseOut(kOp) {}
  void Encode(VBE::Writer& w) const override;
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const DataPartReturn&) const = default;

  Part part;
  int64_t dataId = 0;
  std::string spaceName;
};

extern template class DataPartReturn<kOpDataBasicReturn, DataBasic>;
extern template class DataPartReturn<kOpDataBodyReturn, DataBody>;
extern template class DataPartReturn<kOpDataLogsReturn, std::vector<DataLog>>;
using DataBasicReturn = DataPartReturn<kOpDataBasicReturn, DataBasic>;
using DataBodyReturn = DataPartReturn<kOpDataBodyReturn, DataBody>;
using DataLogsReturn = DataPartReturn<kOpDataLogsReturn, std::vector<DataLog>>;

// [space name, data id], exactly two: a data item left the space. The same
// codec as the archive-data request.
template <uint16_t kOp>
class DataGoneReturn final : public BaseOut {
 public:
  static constexpr uint16_t kOpCode = kOp;
  DataGoneReturn() : BaseOut(kOp) {}
  void Encode(VBE::Writer& w) const override;
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const DataGoneReturn&) const = default;

  std::string spaceName;
  int64_t dataId = 0;
};

extern template class DataGoneReturn<kOpDataArchivedReturn>;
extern template class DataGoneReturn<kOpDataDeletedReturn>;
using DataArchivedReturn = DataGoneReturn<kOpDataArchivedReturn>;
using DataDeletedReturn = DataGoneReturn<kOpDataDeletedReturn>;

// [result, space name, data id, basic record]: a new item was made.
class NewData2Out final : public BaseOut {
 public:
  NewData2Out() : BaseOut(kOpNewData2) {}
  void Encode(VBE::Writer& w) const override;
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const NewData2Out&) const = default;

  DataBasic basic;
  int64_t dataId = 0;
  std::string spaceName;
  int32_t result = 0;
};

// [result, space name, data id, [basic, body, logs]]: an archived item.
class GetArchiveDataOut final : public BaseOut {
 public:
  GetArchiveDataOut() : BaseOut(kOpGetArchiveData) {}
  void Encode(VBE::Writer& w) const override;
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const GetArchiveDataOut&) const = default;

  DataAll item;
  int64_t dataId = 0;
  std::string spaceName;
  int32_t result = 0;
};

// [result, number, [[data id, second number], …], flag]: the answer to the
// current query; `number` echoes the query's number D. The numbers are the
// service's and are handed on unchanged.
class QueryDataOut final : public BaseOut {
 public:
  QueryDataOut() : BaseOut(kOpQueryData) {}
  void Encode(VBE::Writer& w) const override;
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const QueryDataOut&) const = default;

  bool flag = false;
  std::vector<std::pair<int64_t, int64_t>> hits;
  int64_t number = 0;
  int32_t result = 0;
};

// [kind, number V, number U]
struct QueryCondition {
  int64_t numberU = 0;
  int64_t numberV = 0;
  int8_t kind = 0;
  bool operator==(const QueryCondition&) const = default;
};

// [text T, bool S, text R, [condition…], number Q, number P]
struct QueryRecord {
  int64_t numberP = 0;
  int32_t numberQ = 0;
  std::vector<QueryCondition> conditions;
  std::string textR;
  bool flagS = false;
  std::string textT;
  bool operator==(const QueryRecord&) const = default;
};

// [data id, space name, number, [int…]]
struct QueryItem {
  std::vector<int64_t> times;
  int64_t number = 0;
  std::string spaceName;
  int64_t dataId = 0;
  bool operator==(const QueryItem&) const = default;
};

// [result, query record, [item…], flag]: the second form of query answer,
// handed to its listeners whole.
class QueryData2Out final : public BaseOut {
 public:
  QueryData2Out() : BaseOut(kOpQueryData2) {}
  void Encode(VBE::Writer& w) const override;
  bool Decode(const VBE::Slice& payload) override;
  bool operator==(const QueryData2Out&) const = default;

  bool flag = false;
  std::vector<QueryItem> items;
  QueryRecord query;
  int32_t result = 0;
};

}  // namespace Velmar::Shoal

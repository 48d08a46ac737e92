#pragma once

#include <cstdint>
#include <string>

#include "cloud/shoal_message.h"

namespace Velmar::Shoal {

// The nine requests the client sends to the cloud data service. Fields are in
// declared order; each payload is an array whose element order is noted on
// the class. Decode reads a payload back into the fields (for symmetry and
// tests: the client never receives requests).

// [1003]: keeps the link alive; no payload.
class HeartbeatIn : public BaseIn {
 public:
  HeartbeatIn() : BaseIn(kOpHeartbeat) {}
};

// [1000, [[device id, token], digest, count]]: asks for a session token. The
// digest is SHA-1 of the device id followed by the token, sent as a 20-byte
// text value.
class GetTokenIn : public BaseIn {
 public:
  GetTokenIn() : BaseIn(kOpGetToken) {}

  // Fills the request with the engine's device id, the given token (empty or
  // the 16 characters of the last token reply), its digest and count 1.
  void Compose(const std::string& sessionToken);

  bool Validate() const override;
  bool Decode(const VBE::Slice& payload) override;

  uint16_t count = 0;
  std::string digest;
  std::string deviceId;
  std::string token;

 protected:
  void WritePayload(VBE::Writer& writer) const override;
};

// [1002, [[device id, token], mobile number, verification code, user version,
// space-list version]]: logs the user in.
class LoginIn : public BaseIn {
 public:
  LoginIn() : BaseIn(kOpLogin) {}
  bool Validate() const override;
  bool Decode(const VBE::Slice& payload) override;

  int32_t spaceListVersion = 0;
  int32_t userVersion = 0;
  std::string verifyCode;
  std::string mobileNumber;
  std::string deviceId;
  std::string token;

 protected:
  void WritePayload(VBE::Writer& writer) const override;
};

// [1006, [user id, version]]: asks for a user record newer than `version`.
class GetUserBasicIn : public BaseIn {
 public:
  GetUserBasicIn() : BaseIn(kOpGetUserBasic) {}
  GetUserBasicIn(int64_t userId, int32_t version) : BaseIn(kOpGetUserBasic), userId(userId), version(version) {}
  bool Validate() const override;
  bool Decode(const VBE::Slice& payload) override;

  int64_t userId = 0;
  int32_t version = 0;

 protected:
  void WritePayload(VBE::Writer& writer) const override;
};

// [2005, [space name, version]]: asks for a space record.
class GetSpaceBasicIn : public BaseIn {
 public:
  GetSpaceBasicIn() : BaseIn(kOpGetSpaceBasic) {}
  bool Validate() const override;
  bool Decode(const VBE::Slice& payload) override;

  std::string spaceName;
  int32_t version = 0;

 protected:
  void WritePayload(VBE::Writer& writer) const override;
};

// [2006, [space name, space version, members version]]: subscribes to a space.
class SubscribeSpaceIn : public BaseIn {
 public:
  SubscribeSpaceIn() : BaseIn(kOpSubscribeSpace) {}
  bool Validate() const override;
  bool Decode(const VBE::Slice& payload) override;

  int32_t membersVersion = 0;
  int32_t spaceVersion = 0;
  std::string spaceName;

 protected:
  void WritePayload(VBE::Writer& writer) const override;
};

// [3007, [space name, data id, [basic version, body version, log count]]]:
// asks for a data item newer than the cached versions.
class GetDataIn : public BaseIn {
 public:
  GetDataIn() : BaseIn(kOpGetData) {}
  bool Validate() const override;
  bool Decode(const VBE::Slice& payload) override;

  int32_t logCount = 0;
  int32_t bodyVersion = 0;
  int32_t basicVersion = 0;
  int64_t dataId = 0;
  std::string spaceName;

 protected:
  void WritePayload(VBE::Writer& writer) const override;
};

// [4001, [space name, data id]]: asks for an archived data item.
class GetArchiveDataIn : public BaseIn {
 public:
  GetArchiveDataIn() : BaseIn(kOpGetArchiveData) {}
  bool Validate() const override;
  bool Decode(const VBE::Slice& payload) override;

  std::string spaceName;
  int64_t dataId = 0;

 protected:
  void WritePayload(VBE::Writer& writer) const override;
};

// [4000, [number D, space name, filter, mode, number C, number B, number A]]:
// the manager's current query. The numbers are the service's; the client
// passes them through unchanged.
class QueryDataIn : public BaseIn {
 public:
  QueryDataIn() : BaseIn(kOpQueryData) {}
  bool Validate() const override;
  bool Decode(const VBE::Slice& payload) override;

  int32_t numberA = 0;
  int64_t numberB = 0;
  int64_t numberC = 0;
  int8_t mode = 0;
  std::string filter;
  std::string spaceName;
  int64_t numberD = 0;

 protected:
  void WritePayload(VBE::Writer& writer) const override;
};

}  // namespace Velmar::Shoal

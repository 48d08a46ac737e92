/*
 * Defines what each request puts in its payload and which field values may be sent. The sender
 * fills the fields, asks Validate and calls BaseIn::Encode, which writes the op code and then
 * calls WritePayload for the second element; WritePayload therefore must write exactly one
 * complete value. Decode reads the same positions back and judges only their shape and type, so
 * decoded values still need Validate before anyone relies on them. GetTokenIn also has a digest
 * over two of its fields, which Compose fills in and Validate recomputes.
 */
#include "cloud/shoal_requests.h"

#include "cloud/identity_checks.h"
#include "cloud/sha1_digest.h"
#include "core/engine_state.h"
#include "net/device_platform.h"

namespace Velmar::Shoal {

namespace {

bool ReadSigned(const VBE::Slice& value, int64_t& out) {
  if (!value.IsInt()) return false;
  out = value.GetInt();
  return true;
}

// Keeps only the low bits that fit the field: 300 read into an int8_t becomes 44. The field is
// left alone when the value is not a signed integer.
template <class Narrow>
bool ReadSigned(const VBE::Slice& value, Narrow& out) {
  int64_t wide = 0;
  // The int64_t argument selects the plain overload above, which is preferred to the template, so
  // this is no recursion.
  if (!ReadSigned(value, wide)) return false;
  out = static_cast<Narrow>(wide);
  return true;
}

// The identity pair [device id, token]: an array of exactly two texts.
void WriteIdentity(VBE::Writer& writer, const std::string& deviceId, const std::string& token) {
  writer.Command('A');
  writer.WriteText(deviceId);
  writer.WriteText(token);
  writer.Command('C');
}

bool ReadIdentity(const VBE::Slice& value, std::string& deviceId, std::string& token) {
  const VBE::Array pair(value);
  if (pair.Count() != 2) return false;
  // Read into locals first, so that device id and token change together or not at all.
  std::string id;
  std::string tok;
  if (!VBE::GetString(pair.At(0), id) || !VBE::GetString(pair.At(1), tok)) return false;
  deviceId = std::move(id);
  token = std::move(tok);
  return true;
}

// A payload array with at least `count` elements (exactly, when `exact`).
bool PayloadArray(const VBE::Slice& payload, uint32_t count, bool exact, VBE::Array& out) {
  out = VBE::Array(payload);
  const uint32_t n = out.Count();
  // For a count of 2, three elements are refused when `exact` is set and accepted otherwise, the
  // third being ignored.
  return exact ? n == count : n >= count;
}

bool ValidDevice(const std::string& deviceId) { return DevicePlatform(deviceId) != 0; }

}  // namespace

// --- GetTokenIn

void GetTokenIn::Compose(const std::string& sessionToken) {
  deviceId = EngineDeviceId();
  token = sessionToken;
  // Must follow the two assignments above, as it is computed from both; changing either field
  // later makes Validate fail until the digest is renewed.
  digest = Sha1Digest(deviceId, token);
  count = 1;
}

bool GetTokenIn::Validate() const {
  if (!ValidDevice(deviceId)) return false;
  // An empty token is allowed, for a client that has no session token yet; any other must have the
  // proper form.
  if (!token.empty() && !IsSessionToken(token)) return false;
  const std::string expected = Sha1Digest(deviceId, token);
  // The test for empty matters: if no digest could be computed, an unset digest field would
  // otherwise compare equal and pass.
  return !expected.empty() && expected == digest;
}

void GetTokenIn::WritePayload(VBE::Writer& writer) const {
  writer.Command('A');
  WriteIdentity(writer, deviceId, token);
  writer.WriteText(digest);
  // The only number in these payloads written as unsigned, which is why Decode tests it with
  // IsUInt instead of using ReadSigned.
  writer.WriteUInt(count);
  writer.Command('C');
}

bool GetTokenIn::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  if (!PayloadArray(payload, 3, false, a)) return false;
  if (!ReadIdentity(a.At(0), deviceId, token)) return false;
  if (!VBE::GetString(a.At(1), digest) || !a.At(2).IsUInt()) return false;
  count = static_cast<uint16_t>(a.At(2).GetUInt());
  return true;
}

// --- LoginIn

bool LoginIn::Validate() const {
  // Unlike in GetTokenIn, there is no exemption for an empty token: login comes after a token has
  // been obtained. The two versions are not checked.
  return ValidDevice(deviceId) && IsSessionToken(token) && IsMobileNumber(mobileNumber) && IsVerifyCode(verifyCode);
}

void LoginIn::WritePayload(VBE::Writer& writer) const {
  writer.Command('A');
  WriteIdentity(writer, deviceId, token);
  writer.WriteText(mobileNumber);
  writer.WriteText(verifyCode);
  writer.WriteInt(userVersion);
  writer.WriteInt(spaceListVersion);
  writer.Command('C');
}

bool LoginIn::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  return PayloadArray(payload, 5, false, a) && ReadIdentity(a.At(0), deviceId, token) &&
         VBE::GetString(a.At(1), mobileNumber) && VBE::GetString(a.At(2), verifyCode) &&
         ReadSigned(a.At(3), userVersion) && ReadSigned(a.At(4), spaceListVersion);
}

// --- GetUserBasicIn

bool GetUserBasicIn::Validate() const { return userId > 0; }

void GetUserBasicIn::WritePayload(VBE::Writer& writer) const {
  writer.Command('A');
  writer.WriteInt(userId);
  writer.WriteInt(version);
  writer.Command('C');
}

bool GetUserBasicIn::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  // The count is exact here, so any additional element makes the request unreadable.
  return PayloadArray(payload, 2, true, a) && ReadSigned(a.At(0), userId) && ReadSigned(a.At(1), version);
}

// --- GetSpaceBasicIn

bool GetSpaceBasicIn::Validate() const { return IsServiceSpaceName(spaceName); }

void GetSpaceBasicIn::WritePayload(VBE::Writer& writer) const {
  writer.Command('A');
  writer.WriteText(spaceName);
  writer.WriteInt(version);
  writer.Command('C');
}

bool GetSpaceBasicIn::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  return PayloadArray(payload, 2, true, a) && VBE::GetString(a.At(0), spaceName) && ReadSigned(a.At(1), version);
}

// --- SubscribeSpaceIn

bool SubscribeSpaceIn::Validate() const { return IsServiceSpaceName(spaceName); }

void SubscribeSpaceIn::WritePayload(VBE::Writer& writer) const {
  writer.Command('A');
  writer.WriteText(spaceName);
  writer.WriteInt(spaceVersion);
  writer.WriteInt(membersVersion);
  writer.Command('C');
}

bool SubscribeSpaceIn::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  return PayloadArray(payload, 3, false, a) && VBE::GetString(a.At(0), spaceName) &&
         ReadSigned(a.At(1), spaceVersion) && ReadSigned(a.At(2), membersVersion);
}

// --- GetDataIn

bool GetDataIn::Validate() const { return IsServiceSpaceName(spaceName) && dataId > 0; }

void GetDataIn::WritePayload(VBE::Writer& writer) const {
  writer.Command('A');
  writer.WriteText(spaceName);
  writer.WriteInt(dataId);
  // The two versions and the log count form an array of their own, the third payload element:
  // [space name, data id, [basic version, body version, log count]]. The first closing command
  // below ends that array, the second the payload.
  writer.Command('A');
  writer.WriteInt(basicVersion);
  writer.WriteInt(bodyVersion);
  writer.WriteInt(logCount);
  writer.Command('C');
  writer.Command('C');
}

bool GetDataIn::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  if (!PayloadArray(payload, 3, false, a) || !VBE::GetString(a.At(0), spaceName) || !ReadSigned(a.At(1), dataId)) {
    return false;
  }
  VBE::Array versions;
  // The inner array gets its own count check before its elements are read; like the outer one, it
  // may hold more than three.
  return PayloadArray(a.At(2), 3, false, versions) && ReadSigned(versions.At(0), basicVersion) &&
         ReadSigned(versions.At(1), bodyVersion) && ReadSigned(versions.At(2), logCount);
}

// --- GetArchiveDataIn

bool GetArchiveDataIn::Validate() const { return IsServiceSpaceName(spaceName) && dataId > 0; }

void GetArchiveDataIn::WritePayload(VBE::Writer& writer) const {
  writer.Command('A');
  writer.WriteText(spaceName);
  writer.WriteInt(dataId);
  writer.Command('C');
}

// DataGoneReturn::Decode also runs through here, so a change to this layout changes how the
// archived and deleted pushes are read, while their Encode has to be adapted separately.
bool GetArchiveDataIn::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  return PayloadArray(payload, 2, true, a) && VBE::GetString(a.At(0), spaceName) && ReadSigned(a.At(1), dataId);
}

// --- QueryDataIn

bool QueryDataIn::Validate() const { return IsServiceSpaceName(spaceName) && IsQueryFilterText(filter) && mode < 3; }

void QueryDataIn::WritePayload(VBE::Writer& writer) const {
  writer.Command('A');
  // The lettered numbers travel from D down to A, with the texts and the mode between D and C.
  // Decode depends on these seven positions.
  writer.WriteInt(numberD);
  writer.WriteText(spaceName);
  writer.WriteText(filter);
  writer.WriteInt(mode);
  writer.WriteInt(numberC);
  writer.WriteInt(numberB);
  writer.WriteInt(numberA);
  writer.Command('C');
}

bool QueryDataIn::Decode(const VBE::Slice& payload) {
  VBE::Array a;
  return PayloadArray(payload, 7, false, a) && ReadSigned(a.At(0), numberD) && VBE::GetString(a.At(1), spaceName) &&
         VBE::GetString(a.At(2), filter) && ReadSigned(a.At(3), mode) && ReadSigned(a.At(4), numberC) &&
         ReadSigned(a.At(5), numberB) && ReadSigned(a.At(6), numberA);
}

}  // namespace Velmar::Shoal

/*
 * Holds the Shoal requests to fixed wire bytes, to Validate's verdict on good and bad fields, and
 * to a round trip through DecodeHeader. Expected bytes are put together by Hex and ArrayOf without
 * the VBE writer, while Wire gets the actual bytes from a request's own Encode, so a mistake in
 * the writer cannot hide in both. Requests travel through the helpers as BaseIn. A token request
 * takes its device from engine-wide state, so SetEngineDeviceId has to run before Compose, and the
 * id stays set for the tests that follow.
 */
#include "cloud/shoal_requests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud/identity_checks.h"
#include "core/engine_state.h"

namespace Velmar::Shoal {
namespace {

using Bytes = std::vector<uint8_t>;

// The rows for a bad platform change just the first two digits of this id, A1 to 03, so the rest
// of the id cannot be what fails them.
const std::string kDevice = "A1B2C3D4E5F60718";  // platform 'I'
// Exactly 16 characters, so substr(1) yields the 15-character token that Validate must refuse.
const std::string kToken = "0123456789abcdef";
const std::string kMobile = "13800138000";

Bytes Hex(const std::string& hex) {
  Bytes b;
  // Takes two digits a step; the bound i + 1 leaves out an unpaired last digit instead of reading
  // past the end.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

// An array header for a payload below 128 bytes, then the payload.
Bytes ArrayOf(const Bytes& payload) {
  Bytes b;
  // Up to 30 bytes the length sits in the lead byte, and above that 0xDF is followed by a length
  // byte. For the token test below with an empty token, the pair has 1 + 16 + 1 = 18 bytes and
  // opens with 0xD2, while the payload around it has 19 + 21 + 1 = 41 bytes and opens with 0xDF
  // 0x29.
  if (payload.size() <= 30) {
    b.push_back(static_cast<uint8_t>(0xC0 + payload.size()));
  } else {
    b = {0xDF, static_cast<uint8_t>(payload.size())};
  }
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

Bytes Wire(const BaseIn& request) {
  VBE::Writer w;
  request.Encode(w);
  return *VBE::Finish(w);
}

// Each character takes three bytes, so 32 of them are 96 bytes. That lets the name rows tell a
// limit in characters from one in bytes.
std::string Chinese(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "\xE6\xB5\xB7";  // U+6D77
  return s;
}

TEST(ShoalRequestsTest, GetUserBasicInMatchesItsWireForm) {
  EXPECT_EQ(Wire(GetUserBasicIn(12345, 3)), Hex("C861EE03C44172604E"));
  EXPECT_EQ(Wire(HeartbeatIn()), Hex("C361EB03"));
}

TEST(ShoalRequestsTest, ComposedTokenRequestCarriesTheDigestOfDeviceAndToken) {
  SetEngineDeviceId(kDevice);
  // The digests are fixed values and not computed here, so a change in what Compose hashes, or in
  // which order, shows up as a mismatch. The empty token is a case of its own, since it still has
  // a digest.
  const struct {
    std::string token;
    std::string digestHex;
  } cases[] = {
      {"", "6ab9fd10d245ce1f5b79cb2826b7f1de4a00d8a6"},
      {kToken, "334f1a4b80fe9ae3a112f4c40acb361f8435f261"},
  };
  for (const auto& c : cases) {
    GetTokenIn request;
    request.Compose(c.token);
    EXPECT_TRUE(request.Validate());
    // [1000, [[device, token], digest as a 20-byte text, 1]]
    Bytes pair{0x90};
    pair.insert(pair.end(), kDevice.begin(), kDevice.end());
    // A short text opens with 0x80 plus its length, so the 16-character device gets 0x90, the
    // 20-byte digest 0x94 and an empty token a lone 0x80.
    pair.push_back(static_cast<uint8_t>(0x80 + c.token.size()));
    pair.insert(pair.end(), c.token.begin(), c.token.end());
    Bytes payload = ArrayOf(pair);
    payload.push_back(0x94);
    const Bytes digest = Hex(c.digestHex);
    payload.insert(payload.end(), digest.begin(), digest.end());
    payload.push_back(0x69);
    Bytes message = Hex("61E803");
    const Bytes payloadArray = ArrayOf(payload);
    message.insert(message.end(), payloadArray.begin(), payloadArray.end());
    const Bytes whole = ArrayOf(message);
    EXPECT_EQ(Wire(request), whole) << "token " << c.token;
  }
}

struct ValidateCase {
  const char* name;
  // Called inside the loop and not while the table is built, so the device id set by a Token row
  // is in place when that same row is validated.
  std::function<std::unique_ptr<BaseIn>()> make;
  bool valid;
};

std::unique_ptr<BaseIn> Login(const std::string& code, const std::string& device = kDevice,
                              const std::string& token = kToken) {
  auto r = std::make_unique<LoginIn>();
  r->deviceId = device;
  r->token = token;
  r->mobileNumber = kMobile;
  r->verifyCode = code;
  return r;
}

std::unique_ptr<BaseIn> SpaceBasic(const std::string& name) {
  auto r = std::make_unique<GetSpaceBasicIn>();
  r->spaceName = name;
  return r;
}

// Changes the engine's device id for the whole process, because Compose receives just the token.
// Rows that need a particular device must pass it here; Login writes the device into the request
// and does not depend on that state.
std::unique_ptr<BaseIn> Token(const std::string& device, const std::string& token) {
  SetEngineDeviceId(device);
  auto r = std::make_unique<GetTokenIn>();
  r->Compose(token);
  return r;
}

TEST(ShoalRequestsTest, ValidateChecksTheFieldsBeforeSending) {
  // Verify codes pass when empty or with four or six digits. The name rows fit a count that stops
  // at the first bad byte: "a", 0xFF, "bc" counts one character and passes, while a leading 0xFF
  // counts none and fails like an empty name. Those literals are split in two because a hex escape
  // takes every hex digit after it, so "\xFFabc" would be read as one oversized escape.
  const ValidateCase cases[] = {
      {"empty code", [] { return Login(""); }, true},
      {"four digits", [] { return Login("1234"); }, true},
      {"six digits", [] { return Login("123456"); }, true},
      {"five digits", [] { return Login("12345"); }, false},
      {"four with a letter", [] { return Login("12a4"); }, false},
      {"login token of 15", [] { return Login("", kDevice, kToken.substr(1)); }, false},
      {"login without token", [] { return Login("", kDevice, ""); }, false},
      {"login device platform 0", [] { return Login("", "03B2C3D4E5F60718"); }, false},
      {"login bad mobile",
       [] {
         auto r = Login("");
         static_cast<LoginIn&>(*r).mobileNumber = "23800138000";
         return r;
       },
       false},
      {"32 CJK characters", [] { return SpaceBasic(Chinese(32)); }, true},
      {"33 CJK characters", [] { return SpaceBasic(Chinese(33)); }, false},
      {"empty space name", [] { return SpaceBasic(""); }, false},
      {"invalid UTF-8 first", [] { return SpaceBasic(std::string("\xFF") + "abc"); }, false},
      {"invalid UTF-8 after a character", [] { return SpaceBasic("a\xFF" + std::string("bc")); }, true},
      {"truncated sequence only", [] { return SpaceBasic("\xE6\xB5"); }, false},
      {"token of 15", [] { return Token(kDevice, kToken.substr(1)); }, false},
      {"token of 16", [] { return Token(kDevice, kToken); }, true},
      {"token device platform 0", [] { return Token("03B2C3D4E5F60718", ""); }, false},
      {"token digest altered",
       [] {
         auto r = Token(kDevice, "");
         // Flips one bit and keeps the length at 20, so the row fails only if Validate compares
         // the digest's content.
         static_cast<GetTokenIn&>(*r).digest[0] ^= 1;
         return r;
       },
       false},
      {"user id 0", [] { return std::make_unique<GetUserBasicIn>(0, 1); }, false},
      {"user id 1", [] { return std::make_unique<GetUserBasicIn>(1, 0); }, true},
      {"data id 0",
       [] {
         auto r = std::make_unique<GetDataIn>();
         r->spaceName = "harbour";
         return r;
       },
       false},
      {"archive without space",
       [] {
         auto r = std::make_unique<GetArchiveDataIn>();
         r->dataId = 5;
         return r;
       },
       false},
      {"query filter of 33",
       [] {
         auto r = std::make_unique<QueryDataIn>();
         r->spaceName = "harbour";
         r->filter = std::string(33, 'f');
         return r;
       },
       false},
      {"query mode 3",
       [] {
         auto r = std::make_unique<QueryDataIn>();
         r->spaceName = "harbour";
         r->mode = 3;
         return r;
       },
       false},
      {"query with empty filter and mode 2",
       [] {
         auto r = std::make_unique<QueryDataIn>();
         r->spaceName = "harbour";
         r->mode = 2;
         return r;
       },
       true},
  };
  for (const ValidateCase& c : cases) {
    EXPECT_EQ(c.make()->Validate(), c.valid) << c.name;
  }
}

// Encode then DecodeHeader gives back the fields, for every request.
TEST(ShoalRequestsTest, DecodeReadsBackWhatEncodeWrote) {
  GetTokenIn token;
  token.deviceId = kDevice;
  token.token = kToken;
  // Not the digest of this device and token: DecodeHeader is expected to hand it back as it
  // stands, and judging it is left to Validate.
  token.digest = std::string(20, '\x01');
  token.count = 1;
  LoginIn login;
  login.deviceId = kDevice;
  login.token = kToken;
  login.mobileNumber = kMobile;
  login.verifyCode = "1234";
  login.userVersion = -3;
  login.spaceListVersion = 70000;
  SubscribeSpaceIn subscribe;
  subscribe.spaceName = Chinese(3);
  subscribe.spaceVersion = 4;
  subscribe.membersVersion = 5;
  GetDataIn data;
  data.spaceName = "harbour";
  data.dataId = 1LL << 40;
  data.basicVersion = 1;
  data.bodyVersion = 2;
  data.logCount = 3;
  QueryDataIn query;
  query.spaceName = "harbour";
  query.filter = "tide";
  query.mode = 2;
  query.numberA = -1;
  query.numberB = 1LL << 50;
  query.numberC = -(1LL << 33);
  query.numberD = 9;

  // Compares two requests by their bytes: the decoded one is encoded again and must give the same
  // wire. A field that Encode left out would slip through, which is why some fields are also
  // compared directly below. The byte vector is a named local because the Slice is built from its
  // raw pointer and must not outlive it.
  auto roundTrip = [](const BaseIn& out, BaseIn& in) {
    const Bytes wire = Wire(out);
    const VBE::Array top(VBE::Slice(wire.data(), static_cast<uint32_t>(wire.size())));
    return DecodeHeader(in, top) && in.op == out.op && Wire(in) == wire;
  };
  GetTokenIn token2;
  LoginIn login2;
  SubscribeSpaceIn subscribe2;
  GetDataIn data2;
  QueryDataIn query2;
  GetUserBasicIn user2;
  GetSpaceBasicIn space2;
  GetArchiveDataIn archive2;
  GetSpaceBasicIn space;
  space.spaceName = "harbour";
  space.version = 12;
  GetArchiveDataIn archive;
  archive.spaceName = "harbour";
  archive.dataId = 77;
  EXPECT_TRUE(roundTrip(token, token2));
  EXPECT_EQ(token2.digest, token.digest);
  EXPECT_TRUE(roundTrip(login, login2));
  EXPECT_EQ(login2.spaceListVersion, 70000);
  EXPECT_TRUE(roundTrip(subscribe, subscribe2));
  EXPECT_TRUE(roundTrip(data, data2));
  EXPECT_EQ(data2.dataId, 1LL << 40);
  EXPECT_TRUE(roundTrip(query, query2));
  EXPECT_EQ(query2.numberC, -(1LL << 33));
  EXPECT_TRUE(roundTrip(GetUserBasicIn(12345, 3), user2));
  EXPECT_EQ(user2.userId, 12345);
  EXPECT_TRUE(roundTrip(space, space2));
  EXPECT_TRUE(roundTrip(archive, archive2));

  // Exactly two elements where the layout says so; mistyped elements fail.
  const Bytes three = Hex("C861EE03C44172604E");
  GetUserBasicIn user3;
  EXPECT_TRUE(DecodeHeader(user3, VBE::Array(VBE::Slice(three.data(), 9))));
  // One element more in the inner array, with both array lengths raised by one, so the framing is
  // still right and the element count alone is wrong.
  const Bytes extra = Hex("C961EE03C54172604E48");
  EXPECT_FALSE(DecodeHeader(user3, VBE::Array(VBE::Slice(extra.data(), 10))));
  // Differs from the accepted bytes in the one marker before the user id, 0x61 in place of 0x41,
  // so the element type alone must cause the refusal.
  const Bytes unsignedId = Hex("C861EE03C46172604E");
  EXPECT_FALSE(DecodeHeader(user3, VBE::Array(VBE::Slice(unsignedId.data(), 9))));
}

// A number has eleven digits and starts with 1; the refused ones have ten, a leading 2, a letter
// in the last place, and twelve.
TEST(ShoalRequestsTest, MobileNumbers) {
  EXPECT_TRUE(IsMobileNumber("13800138000"));
  EXPECT_FALSE(IsMobileNumber("1380013800"));
  EXPECT_FALSE(IsMobileNumber("23800138000"));
  EXPECT_FALSE(IsMobileNumber("1380013800a"));
  EXPECT_FALSE(IsMobileNumber("138001380001"));
}

}  // namespace
}  // namespace Velmar::Shoal

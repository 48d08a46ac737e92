#include "cloud/response_factory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cloud/result_reply.h"
#include "tests/cloud/recording_receiver.h"

namespace Velmar::Shoal {
namespace {

using Bytes = std::vector<uint8_t>;

struct FactoryCase {
  const char* name;
  Bytes wire;
  bool drops;
  int32_t result;  // of the GetVerifyCodeOut made, when one is expected
};

// What each received value becomes. An unregistered client records the drop
// without a network thread.
TEST(ResponseFactoryTest, EachValueBecomesOneMessageOrADrop) {
  constexpr int32_t kNone = INT32_MIN;
  const FactoryCase cases[] = {
      {"heartbeat reply", {0xC3, 0x61, 0xEB, 0x03}, false, kNone},
      {"heartbeat op signed", {0xC3, 0x41, 0xEB, 0x03}, true, kNone},
      {"empty array", {0xC0}, true, kNone},
      {"bare integer", {0x69}, true, kNone},
      {"op 1 is never received", {0xC1, 0x69}, true, kNone},
      {"op 999", {0xC3, 0x61, 0xE7, 0x03}, true, kNone},
      {"op 1010", {0xC3, 0x61, 0xF2, 0x03}, true, kNone},
      {"op 2020", {0xC3, 0x61, 0xE4, 0x07}, true, kNone},
      {"op 3014", {0xC3, 0x61, 0xC6, 0x0B}, true, kNone},
      {"op 4004", {0xC3, 0x61, 0xA4, 0x0F}, true, kNone},
      {"result only without payload", {0xC3, 0x61, 0xE9, 0x03}, false, -1},
      {"result 0", {0xC4, 0x61, 0xE9, 0x03, 0x48}, false, 0},
      {"result -7 in a wide form", {0xC5, 0x61, 0xE9, 0x03, 0x40, 0x0D}, false, -7},
      {"text payload", {0xC4, 0x61, 0xE9, 0x03, 0x80}, true, kNone},
      {"unsigned payload", {0xC4, 0x61, 0xE9, 0x03, 0x68}, true, kNone},
      {"three elements leave the payload unread", {0xC5, 0x61, 0xE9, 0x03, 0x80, 0x80}, false, -1},
      {"truncated payload", {0xC4, 0x61, 0xE9, 0x03, 0x40}, true, kNone},
  };
  for (const FactoryCase& c : cases) {
    test::RecordingReceiver receiver;
    VBECli client(0, 1024);
    ResponseFactory(VBE::Slice(c.wire.data(), static_cast<uint32_t>(c.wire.size())), client, receiver);
    EXPECT_EQ(client.dropped(), c.drops) << c.name;
    const auto messages = receiver.Messages();
    if (c.result == kNone) {
      EXPECT_TRUE(messages.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(messages.size(), 1u) << c.name;
    const auto* reply = dynamic_cast<const GetVerifyCodeOut*>(messages[0].get());
    ASSERT_NE(reply, nullptr) << c.name;
    EXPECT_EQ(reply->op, kOpGetVerifyCode);
    EXPECT_EQ(reply->result, c.result) << c.name;
  }
}

TEST(ResponseFactoryTest, EveryResultOnlyOpMakesItsOwnClass) {
  const uint16_t ops[] = {1001, 1004, 1005, 1006, 1009, 2000, 2001, 2002, 2003, 2005, 2007, 2008, 2009, 2010,
                          2011, 2012, 2013, 2014, 2015, 2018, 2019, 3000, 3001, 3002, 3004, 3005, 3006, 3007};
  std::vector<const std::type_info*> seen;
  for (const uint16_t op : ops) {
    const ResponseCreator create = FindResponseCreator(op);
    ASSERT_NE(create, nullptr) << op;
    const auto message = create();
    const auto* reply = dynamic_cast<const ResultOut*>(message.get());
    ASSERT_NE(reply, nullptr) << op;
    EXPECT_EQ(reply->op, op);
    EXPECT_EQ(reply->result, -1);
    for (const auto* t : seen) EXPECT_NE(*t, typeid(*message)) << op;
    seen.push_back(&typeid(*message));
  }
  EXPECT_EQ(FindResponseCreator(kOpHeartbeat), nullptr);
  EXPECT_EQ(FindResponseCreator(kOpNotifyStatus), nullptr);
}

TEST(ResponseFactoryTest, ResultReplyEncodesAsOpAndBareResult) {
  GetVerifyCodeOut reply;
  reply.result = 0;
  VBE::Writer w;
  reply.Encode(w);
  EXPECT_EQ(*VBE::Finish(w), (Bytes{0xC4, 0x61, 0xE9, 0x03, 0x48}));
  const BaseOut plain(kOpHeartbeat);
  plain.Encode(w);
  EXPECT_EQ(*VBE::Finish(w), (Bytes{0xC3, 0x61, 0xEB, 0x03}));
}

}  // namespace
}  // namespace Velmar::Shoal

/*
 * Feeds hand-built and encoded wire values to ResponseFactory and checks the outcome of each: one
 * message pushed to the receiver, a drop recorded on the client, or neither for a heartbeat reply.
 * The op code, an unsigned first element of the array, selects a creator, and the message it makes
 * then reads its payload. Size and nesting bounds are tested with messages from the real encoders
 * and with a hand-nested array. The remaining tests go round the factory to check the creator
 * table and the bytes a reply encodes to.
 */
#include "cloud/response_factory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cloud/result_reply.h"
#include "cloud/shoal_replies.h"
#include "tests/cloud/recording_receiver.h"

namespace Velmar::Shoal {
namespace {

using Bytes = std::vector<uint8_t>;

// One wire value and what it must lead to. The drop flag and the result are separate because a
// heartbeat reply gives no message and yet is no drop.
struct FactoryCase {
  const char* name;
  Bytes wire;
  bool drops;
  int32_t result;  // of the GetVerifyCodeOut made, when one is expected
};

// What each received value becomes. An unregistered client records the drop
// without a network thread.
TEST(ResponseFactoryTest, EachValueBecomesOneMessageOrADrop) {
  // Stands for "no message expected". It has to differ from -1, which is the result a reply keeps
  // when no payload was read.
  constexpr int32_t kNone = INT32_MIN;
  // The op follows 61 as two little-endian bytes, so E9 03 is 0x03E9 = 1001. A result is read only
  // when exactly one element follows the op: with none or two the reply keeps -1, even if those
  // elements are texts. In the last row the outer length is correct, but 40 announces a byte that
  // lies beyond the end.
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
    // Receiver and client are made anew for each row, so a drop or a message cannot leak into the
    // next one.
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
    // The cast checks that the op led to its own class; the op field alone would not show that.
    const auto* reply = dynamic_cast<const GetVerifyCodeOut*>(messages[0].get());
    ASSERT_NE(reply, nullptr) << c.name;
    EXPECT_EQ(reply->op, kOpGetVerifyCode);
    EXPECT_EQ(reply->result, c.result) << c.name;
  }
}

// A client that keeps why it dropped.
class DropRecorder : public VBECli {
 public:
  DropRecorder() : VBECli(0, 1024) {}
  std::string why;

 protected:
  // Keeps the text of the latest drop, so an empty string after a call means that nothing was
  // dropped.
  void Dropped(const std::string& reason, bool) override { why = reason; }
};

// What a value holds is bounded before it is decoded: a map of up to 20000
// entries, a set of up to 40000 texts and 16 levels of arrays are taken,
// one more refused whole, said with its op code.
TEST(ResponseFactoryTest, AValueBeyondTheBoundsIsRefusedBeforeItIsDecoded) {
  // Each id puts two elements in the flat version map, its key and its triple, so 20000 ids make
  // exactly 40000 elements and one more id makes 40002.
  const auto subscription = [](int64_t ids) {
    SubscribeSpaceOut m;
    m.spaceName = "bay";
    for (int64_t id = 1; id <= ids; ++id) m.dataVersions[id] = DataVersions{1, 1, 1};
    return std::shared_ptr<BaseOut>(std::make_shared<SubscribeSpaceOut>(m));
  };
  // A set costs one element per name, so the same bound on elements allows twice as many names as
  // map entries.
  const auto spaces = [](int names) {
    UserSpacesReturn m;
    for (int i = 0; i < names; ++i) m.spaces.names.insert("s" + std::to_string(i));
    return std::shared_ptr<BaseOut>(std::make_shared<UserSpacesReturn>(m));
  };
  // Passes the bound on a single array but not the total. With 20000 users and 6 sets, the user
  // map has 40000 elements, the entries 40000, their set maps 240000 and the sets 120000, or
  // 440000 before the other fields are counted.
  const auto members = [](int users, int sets) {
    SpaceMembersReturn m;
    m.spaceName = "bay";
    for (int u = 1; u <= users; ++u) {
      MemberEntry& e = m.members.usersA[u];
      for (int k = 0; k < sets; ++k) e.textSets["k" + std::to_string(k)].insert("v");
    }
    return std::shared_ptr<BaseOut>(std::make_shared<SpaceMembersReturn>(m));
  };
  struct Case {
    const char* name;
    std::shared_ptr<BaseOut> message;
    const char* refused;  // why, or null when taken
  } const cases[] = {
      {"20000 data items", subscription(20000), nullptr},
      {"20001 data items", subscription(20001), "message 2006 with an array of more than 40000 elements"},
      {"40000 space names", spaces(40000), nullptr},
      {"40001 space names", spaces(40001), "message 1008 with an array of more than 40000 elements"},
      {"many arrays, each short", members(20000, 6), "message 2017 with more than 400000 elements in all"},
  };
  for (const Case& c : cases) {
    VBE::Writer w;
    c.message->Encode(w);
    const VBE::Writer::BufferPtr wire = VBE::Finish(w);
    test::RecordingReceiver receiver;
    DropRecorder client;
    ResponseFactory(VBE::Slice(wire->data(), static_cast<uint32_t>(wire->size())), client, receiver);
    EXPECT_EQ(client.why, c.refused ? c.refused : "") << c.name;
    EXPECT_EQ(receiver.MessageCount(), c.refused ? 0u : 1u) << c.name;
  }
  // Arrays 16 deep are taken (op 1001 with three elements leaves them
  // unread), 17 deep refused.
  for (const int depth : {16, 17}) {
    // The outer message array is the first level, so depth - 1 empty arrays are nested inside it.
    Bytes wire{0xC5, 0x61, 0xE9, 0x03, 0x48};
    Bytes nested(static_cast<size_t>(depth - 1), 0xC0);
    // Works from the innermost header outwards, adding to each the number of headers it encloses.
    // For depth 16 there are 15 bytes, from CE at the outside down to C0.
    for (int level = depth - 2; level >= 0; --level)
      nested[static_cast<size_t>(level)] += static_cast<uint8_t>(depth - 2 - level);
    wire.insert(wire.end(), nested.begin(), nested.end());
    // The placeholder header gets its real length once the nesting is appended: 20 bytes in all
    // for depth 16 give C0 + 19 = D3.
    wire[0] = static_cast<uint8_t>(0xC0 + wire.size() - 1);
    test::RecordingReceiver receiver;
    DropRecorder client;
    ResponseFactory(VBE::Slice(wire.data(), static_cast<uint32_t>(wire.size())), client, receiver);
    EXPECT_EQ(client.why, depth == 16 ? "" : "message 1001 with arrays nested deeper than 16 levels") << depth;
  }
}

// Each creator must return a ResultOut that carries the op it was looked up by and starts at -1.
// Heartbeat and status notices have no creator, so the lookup gives null for them.
TEST(ResponseFactoryTest, EveryResultOnlyOpMakesItsOwnClass) {
  const uint16_t ops[] = {1001, 1004, 1005, 1006, 1009, 2000, 2001, 2002, 2003, 2005, 2007, 2008, 2009, 2010,
                          2011, 2012, 2013, 2014, 2015, 2018, 2019, 3000, 3001, 3002, 3004, 3005, 3006, 3007};
  // type_info objects cannot be copied but live as long as the program, so the pointers stay valid
  // after each message is destroyed at the end of its turn.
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

// The result follows the op directly, with no array around it: 48 is signed 0. The same writer
// then encodes a plain message, which must not contain bytes of the first.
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

/*
 * Checks that cloud replies survive the trip from object to wire bytes and back through
 * ResponseFactory, and that malformed payloads end in a dropped connection. Receive is the common
 * path: it hands finished bytes to the factory with a fresh client and receiver, then reports
 * whether the client was dropped and what was delivered. The round-trip test takes its bytes from
 * each reply's own Encode, so it cannot notice a mistake that encoder and decoder share; the table
 * of hand-written payloads pins the layout independently. The remaining tests cover absent
 * payloads and the class created for an op code.
 */
#include "cloud/shoal_replies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cloud/response_factory.h"
#include "cloud/vbe_writer.h"
#include "tests/cloud/recording_receiver.h"

namespace Velmar::Shoal {
namespace {

using Bytes = std::vector<uint8_t>;

// Outcome of one factory call. The message is null when nothing was delivered, and shared
// ownership keeps it alive after the receiver local to Receive is gone.
struct Delivery {
  bool dropped = false;
  std::shared_ptr<BaseOut> message;
};

// Each call builds its own client, so a drop in one case cannot show up in the next. More than one
// delivered message is a non-fatal failure, and the first one is still returned.
Delivery Receive(const Bytes& wire) {
  test::RecordingReceiver receiver;
  VBECli client(0, 1024);
  ResponseFactory(VBE::Slice(wire.data(), static_cast<uint32_t>(wire.size())), client, receiver);
  const auto messages = receiver.Messages();
  EXPECT_LE(messages.size(), 1u);
  return {client.dropped(), messages.empty() ? nullptr : messages[0]};
}

// Encodes the reply, hands the bytes to the factory and expects an object of
// the same class with the same fields.
template <class Reply>
void ExpectRoundTrip(const Reply& sent) {
  VBE::Writer w;
  sent.Encode(w);
  // Encode has to produce the complete message, op code included, because nothing is added to its
  // output here.
  const Delivery got = Receive(*VBE::Finish(w));
  // A failing ASSERT returns from this helper only, so the calling test goes on to its next reply.
  // The op in the output tells which reply failed, as the reported line is the same for all of
  // them.
  ASSERT_FALSE(got.dropped) << sent.op;
  // The cast yields null for a missing message as well as for a wrong class, so both stop at the
  // next check before the dereference.
  const auto* back = dynamic_cast<const Reply*>(got.message.get());
  ASSERT_NE(back, nullptr) << sent.op;
  EXPECT_TRUE(*back == sent) << sent.op;
}

// The initialiser runs from number to text, whereas EmptyBasic writes the wire form from text to
// number.
DataBasic SomeBasic() { return {4, {{"k", "v"}}, {1700000000000, -5}, "Tide"}; }

DataAll SomeItem() {
  DataAll item;
  item.basic = SomeBasic();
  item.body = {{0x81, 0xA1, 0x61, 0x01}, 9};
  // The second entry covers the edges: an empty string, the smallest 64-bit integer and a zero.
  item.logs = {{"who", "what", 1, -2}, {"", "x", std::numeric_limits<int64_t>::min(), 0}};
  return item;
}

SpaceBasic SomeSpace() {
  SpaceBasic s;
  s.version = 12;
  s.tags = {{"region", "east"}};
  s.keyed = {{"pilot", {77, {{"role", "lead"}}}}, {"boat", {-3, {}}}};
  s.number1 = 1;
  // The largest unsigned 32-bit value, which a signed 32-bit step in the codec would not preserve.
  s.number2 = 0xFFFFFFFF;
  s.number3 = 24;
  s.lists = {{"L", {{{std::numeric_limits<int64_t>::min(), true, 255, -128}}, {}}}};
  s.flag1 = true;
  s.stamp = -1;
  // Non-ASCII text: two characters that take three bytes each in UTF-8, so a length counted in
  // characters would cut it short.
  s.text = "港区";
  return s;
}

SpaceMembers SomeMembers() {
  SpaceMembers m;
  m.version = 5;
  m.usersA = {{30, {{{"groups", {"a", "b"}}}, {{"t", "1"}}}}};
  m.keyed = {{"captain", {20, {}}}};
  m.usersB = {{40, {}}, {10, {{{"x", {}}}, {}}}};
  return m;
}

// Nothing enumerates the reply classes, so a new one is covered only once it gets its own block
// here. The blocks never set op; it has to come from the class itself.
TEST(ShoalRepliesTest, EveryReplyClassSurvivesTheFactory) {
  GetTokenOut token;
  token.result = -3;
  token.token = "0123456789abcdef";
  ExpectRoundTrip(token);

  LoginOut login;
  login.result = 0;
  // Above 4294967295, so an id squeezed through 32 bits on the wire would come back different.
  login.userId = 123456789012;
  ExpectRoundTrip(login);

  UserBasicReturn user;
  user.userId = 8;
  user.user = {2, {{"name", "Li"}}, "text"};
  ExpectRoundTrip(user);

  UserSpacesReturn userSpaces;
  userSpaces.spaces = {{"alpha", "beta"}, -1};
  ExpectRoundTrip(userSpaces);

  GetAllSpaceNamesOut names;
  names.result = 1;
  names.names = {"one", "two"};
  ExpectRoundTrip(names);

  SpaceBasicReturn space;
  space.spaceName = "harbour";
  space.space = SomeSpace();
  ExpectRoundTrip(space);

  SpaceMembersReturn members;
  members.spaceName = "harbour";
  members.members = SomeMembers();
  ExpectRoundTrip(members);

  SubscribeSpaceOut subscribe;
  subscribe.result = 0;
  subscribe.spaceName = "harbour";
  subscribe.dataVersions = {{1, {3, 2, 1}}, {99, {0, 0, 7}}};
  ExpectRoundTrip(subscribe);

  UpdateDataOut update;
  update.result = 2;
  update.spaceName = "harbour";
  update.dataId = 55;
  ExpectRoundTrip(update);

  SetDeletedTagToArchiveDataOut tagged;
  tagged.result = -9;
  tagged.spaceName = "harbour";
  tagged.dataId = 56;
  ExpectRoundTrip(tagged);

  DataBasicReturn basic;
  basic.spaceName = "harbour";
  basic.dataId = 57;
  basic.part = SomeBasic();
  ExpectRoundTrip(basic);

  DataBodyReturn body;
  body.spaceName = "harbour";
  body.dataId = 58;
  body.part = SomeItem().body;
  ExpectRoundTrip(body);

  DataLogsReturn logs;
  logs.spaceName = "harbour";
  logs.dataId = 59;
  logs.part = SomeItem().logs;
  ExpectRoundTrip(logs);

  DataArchivedReturn archived;
  archived.spaceName = "harbour";
  archived.dataId = 60;
  ExpectRoundTrip(archived);

  DataDeletedReturn deleted;
  deleted.spaceName = "harbour";
  deleted.dataId = 61;
  ExpectRoundTrip(deleted);

  NewData2Out created;
  created.result = 0;
  created.spaceName = "harbour";
  created.dataId = 62;
  created.basic = SomeBasic();
  ExpectRoundTrip(created);

  GetArchiveDataOut archive;
  archive.result = 0;
  archive.spaceName = "harbour";
  archive.dataId = 63;
  archive.item = SomeItem();
  ExpectRoundTrip(archive);

  QueryDataOut query;
  query.result = 0;
  query.number = 7;
  query.hits = {{63, 1}, {64, -1}};
  query.flag = true;
  ExpectRoundTrip(query);

  QueryData2Out query2;
  query2.result = 4;
  query2.query = {-7, 3, {{1, 2, -1}, {0, 0, 2}}, "r", true, "t"};
  // The second item is entirely empty or zero, to show that such an element is kept in the list
  // and not skipped.
  query2.items = {{{1, 2, 3}, 10, "harbour", 63}, {{}, 0, "", 0}};
  query2.flag = false;
  ExpectRoundTrip(query2);
}

// One hand-written payload and its expected fate. The op is both written into the message and
// compared with the op of the delivered object.
struct WireCase {
  const char* name;
  std::function<void(VBE::Writer&)> payload;  // the elements after the op code
  uint16_t op;
  bool drops;
};

// Each case is [op, elements…]; the payload array, when there is one, is
// written inside the case.
Bytes Message(const WireCase& c) {
  // No Command('C') is issued for this outer array before Finish, so a payload must close exactly
  // the arrays it opened itself.
  VBE::Writer w;
  w.Reset();
  w.Command('A');
  w.WriteUInt(c.op);
  c.payload(w);
  return *VBE::Finish(w);
}

// Writes an array holding the given number of empty arrays: 2 gives [[], []], and 0 gives a plain
// [] that stands in for an empty list.
void Minimal(VBE::Writer& w, int fields) {
  w.Command('A');
  for (int i = 0; i < fields; ++i) w.Command('A'), w.Command('C');
  w.Command('C');
}

// An empty SpaceBasic in its stored layout.
void EmptySpace(VBE::Writer& w) {
  // Eleven elements, with signed integers second and last and three unsigned ones in the middle.
  // The layout must stay decodable: the two-element space case expects acceptance, and without
  // that the three-element case could drop for the wrong reason.
  w.Command('A');
  w.WriteText("");
  w.WriteInt(0);
  w.WriteBool(false);
  w.WriteBool(false);
  w.Command('A'), w.Command('C');
  w.WriteUInt(0), w.WriteUInt(0), w.WriteUInt(0);
  w.Command('A'), w.Command('C');
  w.Command('A'), w.Command('C');
  w.WriteInt(0);
  w.Command('C');
}

// Three empty arrays followed by a signed integer.
void EmptyMembers(VBE::Writer& w) {
  w.Command('A');
  for (int i = 0; i < 3; ++i) w.Command('A'), w.Command('C');
  w.WriteInt(0);
  w.Command('C');
}

void EmptyBasic(VBE::Writer& w) {
  w.Command('A');
  w.WriteText("");
  w.Command('A'), w.Command('C');
  w.Command('A'), w.Command('C');
  w.WriteInt(0);
  w.Command('C');
}

TEST(ShoalRepliesTest, PayloadsThatDropTheConnection) {
  using W = VBE::Writer;
  // Signedness counts even for zero: the first two cases differ only in WriteInt against
  // WriteUInt. Tolerance for surplus elements depends on the reply, since a trailing nil is
  // ignored after a data basic but drops the connection after a space's members.
  const WireCase cases[] = {
      {"token reply, result signed", [](W& w) { w.Command('A'), w.WriteInt(0), w.WriteText("t"), w.Command('C'); },
       kOpGetToken, false},
      {"token reply, result unsigned", [](W& w) { w.Command('A'), w.WriteUInt(0), w.WriteText("t"), w.Command('C'); },
       kOpGetToken, true},
      {"token reply without token", [](W& w) { w.Command('A'), w.WriteInt(0), w.Command('C'); }, kOpGetToken, true},
      {"login of three", [](W& w) { w.Command('A'), w.WriteInt(0), w.WriteInt(1), w.WriteInt(2), w.Command('C'); },
       kOpLogin, true},
      {"login id unsigned", [](W& w) { w.Command('A'), w.WriteInt(0), w.WriteUInt(1), w.Command('C'); }, kOpLogin,
       true},
      {"user record with a third element",
       [](W& w) {
         w.Command('A'), w.WriteInt(5);
         w.Command('A'), w.WriteText("ab"), Minimal(w, 0), w.WriteInt(3), w.Command('C');
         // The nil is the surplus element; it sits beside the user record, not inside it.
         w.Command('N'), w.Command('C');
       },
       kOpUserBasicReturn, true},
      {"space record with a third element",
       [](W& w) { w.Command('A'), w.WriteText("s"), EmptySpace(w), w.WriteInt(0), w.Command('C'); },
       kOpSpaceBasicReturn, true},
      {"space record of two", [](W& w) { w.Command('A'), w.WriteText("s"), EmptySpace(w), w.Command('C'); },
       kOpSpaceBasicReturn, false},
      {"data basic with a fourth element ignored",
       [](W& w) { w.Command('A'), w.WriteText("s"), w.WriteInt(7), EmptyBasic(w), w.Command('N'), w.Command('C'); },
       kOpDataBasicReturn, false},
      {"integer among the user's spaces",
       [](W& w) {
         w.Command('A'), w.Command('A'), w.WriteText("a"), w.WriteInt(0), w.Command('C');
         // Gives [["a", 0], 1], where the 0 stands among the names.
         w.WriteInt(1), w.Command('C');
       },
       kOpUserSpacesReturn, true},
      {"integer among all space names",
       [](W& w) { w.Command('A'), w.WriteInt(0), w.Command('A'), w.WriteInt(0), w.Command('C'), w.Command('C'); },
       kOpGetAllSpaceNames, true},
      {"members with a third element",
       [](W& w) { w.Command('A'), w.WriteText("s"), EmptyMembers(w), w.Command('N'), w.Command('C'); },
       kOpSpaceMembersReturn, true},
      {"members of two", [](W& w) { w.Command('A'), w.WriteText("s"), EmptyMembers(w), w.Command('C'); },
       kOpSpaceMembersReturn, false},
      {"subscription with nil versions",
       [](W& w) { w.Command('A'), w.WriteInt(0), w.WriteText("s"), w.Command('N'), w.Command('C'); }, kOpSubscribeSpace,
       true},
      {"query flag as the integer 1",
       [](W& w) { w.Command('A'), w.WriteInt(0), w.WriteInt(0), Minimal(w, 0), w.WriteUInt(1), w.Command('C'); },
       kOpQueryData, true},
      {"query hit of three",
       [](W& w) {
         w.Command('A'), w.WriteInt(0), w.WriteInt(0);
         w.Command('A'), w.Command('A'), w.WriteInt(1), w.WriteInt(2), w.WriteInt(3), w.Command('C'), w.Command('C');
         w.WriteBool(true), w.Command('C');
       },
       kOpQueryData, true},
      {"second query condition kind unsigned",
       [](W& w) {
         w.Command('A'), w.WriteInt(0);
         w.Command('A'), w.WriteText("t"), w.WriteBool(false), w.WriteText("r");
         // One condition in the list, whose first element is unsigned where a signed one is
         // expected.
         w.Command('A'), w.Command('A'), w.WriteUInt(1), w.WriteInt(0), w.WriteInt(0), w.Command('C'), w.Command('C');
         w.WriteInt(0), w.WriteInt(0), w.Command('C');
         Minimal(w, 0), w.WriteBool(false), w.Command('C');
       },
       kOpQueryData2, true},
      {"archived item of three",
       [](W& w) { w.Command('A'), w.WriteText("s"), w.WriteInt(1), w.WriteInt(2), w.Command('C'); },
       kOpDataArchivedReturn, true},
      {"deleted item id unsigned", [](W& w) { w.Command('A'), w.WriteText("s"), w.WriteUInt(1), w.Command('C'); },
       kOpDataDeletedReturn, true},
      {"log of three elements",
       [](W& w) {
         w.Command('A'), w.WriteText("s"), w.WriteInt(1);
         // One log entry with two integers and one text, while the entries in SomeItem have four
         // fields.
         w.Command('A'), w.Command('A'), w.WriteInt(0), w.WriteInt(0), w.WriteText(""), w.Command('C'), w.Command('C');
         w.Command('C');
       },
       kOpDataLogsReturn, true},
      {"archive data with a body of three",
       [](W& w) {
         w.Command('A'), w.WriteInt(0), w.WriteText("s"), w.WriteInt(1);
         w.Command('A'), EmptyBasic(w);
         // The body is normally bytes and one integer; the second integer is the surplus one.
         w.Command('A'), w.WriteBytes("", 0), w.WriteInt(0), w.WriteInt(0), w.Command('C');
         Minimal(w, 0), w.Command('C'), w.Command('C');
       },
       kOpGetArchiveData, true},
  };
  for (const WireCase& c : cases) {
    const Delivery got = Receive(Message(c));
    EXPECT_EQ(got.dropped, c.drops) << c.name;
    // Dropping and delivering must exclude each other, so a case fails if the factory does both or
    // neither.
    EXPECT_EQ(got.message == nullptr, c.drops) << c.name;
    // The checks above do not stop the test, so a wrongly missing message must not be
    // dereferenced.
    if (got.message != nullptr) {
      EXPECT_EQ(got.message->op, c.op) << c.name;
    }
  }
}

TEST(ShoalRepliesTest, RepliesWithoutPayloadKeepTheirInitialValues) {
  // The bytes spell [1002], low byte first: 0xEA 0x03 is 0x03EA. With no second element there is
  // nothing to decode, yet the reply is still delivered.
  const Delivery login = Receive({0xC3, 0x61, 0xEA, 0x03});
  ASSERT_FALSE(login.dropped);
  const auto* reply = dynamic_cast<const LoginOut*>(login.message.get());
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->result, 0);
  EXPECT_EQ(reply->userId, 0);

  // [2006, [0, "", []]]: no data versions at all.
  const Delivery sub = Receive({0xC7, 0x61, 0xD6, 0x07, 0xC3, 0x48, 0x80, 0xC0});
  // An empty array of versions is accepted, unlike the nil in the table above, which drops the
  // connection.
  const auto* subscribed = dynamic_cast<const SubscribeSpaceOut*>(sub.message.get());
  ASSERT_NE(subscribed, nullptr);
  EXPECT_TRUE(subscribed->dataVersions.empty());
}

// Both replies carry a result, a space name and a data id, so comparing fields could not tell them
// apart. The middle check would also fail if the tagged reply were derived from UpdateDataOut.
TEST(ShoalRepliesTest, DataResultRepliesAreDistinctClasses) {
  const auto update = FindResponseCreator(kOpUpdateData)();
  const auto tagged = FindResponseCreator(kOpSetDeletedTagToArchiveData)();
  EXPECT_NE(dynamic_cast<UpdateDataOut*>(update.get()), nullptr);
  EXPECT_EQ(dynamic_cast<UpdateDataOut*>(tagged.get()), nullptr);
  EXPECT_NE(dynamic_cast<SetDeletedTagToArchiveDataOut*>(tagged.get()), nullptr);
}

}  // namespace
}  // namespace Velmar::Shoal

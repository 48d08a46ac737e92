// The record fixtures are written out by hand from the stored layouts, never
// produced by the encoders under test, so a swapped pair of elements cannot
// hide in a round trip.
#include "cloud/record_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cloud/vbe_writer.h"

namespace Velmar::Shoal {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads pairs of hex digits into bytes and skips spaces, which lets the fixtures be grouped by
// element. Setting bit 0x20 folds upper case to lower, so 'C' gives 12 and "C5" becomes 12 * 16 +
// 5 = 0xC5. Nothing else is checked: other characters give wrong values, and a digit left without
// a partner is dropped.
Bytes Hex(const std::string& text) {
  Bytes out;
  int high = -1;
  for (const char c : text) {
    if (c == ' ') continue;
    const int d = (c >= '0' && c <= '9') ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  return out;
}

// Builds the slice from the vector's pointer and size, so the bytes have to outlive its use.
// Over(Hex(...)) written inside a call works because the temporary vector lives until the end of
// that full expression.
VBE::Slice Over(const Bytes& b) { return VBE::Slice(b.data(), static_cast<uint32_t>(b.size())); }

// Runs one record encoder on a writer reset first and returns a copy of the finished bytes, ready
// to compare with the hand-written fixture. Record is deduced from the encoder and the record
// together, so the two must agree on the type.
template <class Record>
Bytes Written(void (*write)(VBE::Writer&, const Record&), const Record& record) {
  VBE::Writer w;
  w.Reset();
  write(w, record);
  return *VBE::Finish(w);
}

// The smallest record, traced: C5 opens an array whose contents take 5 bytes, 82 61 62 is a text
// of 2 bytes, C0 is an empty tag map and 4E is the signed version. Small signed values are
// zigzagged onto 0x48, so 3 becomes 6 and 0x48 + 6 = 0x4E. The wire runs text, tags, version, the
// reverse of the order in which UserBasic is initialised.
TEST(RecordCodecTest, UserBasicWorkedExample) {
  const Bytes wire = Hex("C5 82 61 62 C0 4E");
  UserBasic user;
  ASSERT_TRUE(ReadUserBasic(Over(wire), user));
  EXPECT_EQ(user.version, 3);
  EXPECT_TRUE(user.tags.empty());
  EXPECT_EQ(user.text, "ab");
  EXPECT_EQ(Written(&WriteUserBasic, user), wire);
}

// Array headers count bytes, not elements. Past the one-byte form the length follows DF, and here
// 2F is the 47 bytes of contents. The values sit at the edges of their types, so a reader that
// narrows or mixes up signedness shows at once: 40 FF is zigzag 255, which is -128, and eight FF
// bytes after 47 give the lowest int64.
TEST(RecordCodecTest, SpaceBasicWithEveryElement) {
  const Bytes wire =
      Hex("DF 2F"
          "81 73"                                      // text "s"
          "40 C8"                                      // stamp 100
          "20 21"                                      // flag2 false, flag1 true
          "D3 81 4C D0 CF CE"                          // lists {"L": [[entry]]}
          "40 FF 60 FF 21 47 FF FF FF FF FF FF FF FF"  // [-128, 255u, true, -2^63]
          "63 FF FF FF FF"                             // number3 2^32 - 1
          "61 2C 01"                                   // number2 300
          "69"                                         // number1 1
          "C5 81 61 C2 52 C0"                          // keyed {"a": [5, {}]}
          "C4 81 6B 81 76"                             // tags {"k": "v"}
          "56");                                       // version 7
  SpaceBasic space;
  ASSERT_TRUE(ReadSpaceBasic(Over(wire), space));
  EXPECT_EQ(space.text, "s");
  EXPECT_EQ(space.stamp, 100);
  EXPECT_FALSE(space.flag2);
  EXPECT_TRUE(space.flag1);
  ASSERT_EQ(space.lists.size(), 1u);
  // The lists nest three deep: a name leads to a group, the group holds lists, and each list holds
  // entries. D0, CF and CE are those three array headers, each one byte shorter than the one
  // around it.
  const ListGroup& group = space.lists.at("L");
  ASSERT_EQ(group.size(), 1u);
  ASSERT_EQ(group[0].size(), 1u);
  const ListEntry& entry = group[0][0];
  EXPECT_EQ(entry.number3, -128);
  EXPECT_EQ(entry.number2, 255);
  EXPECT_TRUE(entry.flag);
  EXPECT_EQ(entry.number1, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(space.number3, 0xFFFFFFFFu);
  EXPECT_EQ(space.number2, 300u);
  EXPECT_EQ(space.number1, 1u);
  ASSERT_EQ(space.keyed.size(), 1u);
  EXPECT_EQ(space.keyed.at("a").id, 5);
  EXPECT_TRUE(space.keyed.at("a").tags.empty());
  EXPECT_EQ(space.tags, (Tags{{"k", "v"}}));
  EXPECT_EQ(space.version, 7);
  // Comparing the bytes again also pins the width chosen for each number, because a longer
  // encoding of the same value would still read back equal.
  EXPECT_EQ(Written(&WriteSpaceBasic, space), wire);
}

// A log entry lies on the wire in the reverse of its initialiser: [2, 1, "b", "a"] reads as {"a",
// "b", 1, 2}. Both entries use values that differ from each other, so any swap is seen. 41 D0 07
// is little-endian 0x07D0 = 2000, which unzigzags to 1000, and 49 is -1.
TEST(RecordCodecTest, DataAllWithBodyAndTwoLogs) {
  const Bytes wire =
      Hex("DD"
          "C6 81 54 C1 4A C0 4C"       // basic: type "T", times [1], no tags, version 2
          "C5 A3 01 02 03 4E"          // body: bytes 01 02 03, version 3
          "CF"                         // logs
          "C6 4C 4A 81 62 81 61"       // [2, 1, "b", "a"]
          "C7 41 D0 07 49 80 81 63");  // [1000, -1, "", "c"]
  DataAll item;
  ASSERT_TRUE(ReadDataAll(Over(wire), item));
  EXPECT_EQ(item.basic.type, "T");
  EXPECT_EQ(item.basic.times, (std::vector<int64_t>{1}));
  EXPECT_TRUE(item.basic.tags.empty());
  EXPECT_EQ(item.basic.version, 2);
  EXPECT_EQ(item.body.bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(item.body.version, 3);
  ASSERT_EQ(item.logs.size(), 2u);
  EXPECT_EQ(item.logs[0], (DataLog{"a", "b", 1, 2}));
  EXPECT_EQ(item.logs[1], (DataLog{"c", "", -1, 1000}));
  EXPECT_EQ(Written(&WriteDataAll, item), wire);
}

// Maps are flat arrays of key, value, key, value. Ids 11 and 12 straddle the one-byte signed form:
// 11 zigzags to 22 and fits as 5E, while 12 zigzags to 24 and needs 40 18.
TEST(RecordCodecTest, SubSpaceWithMembersAndTwoDataVersions) {
  const Bytes wire =
      Hex("DF 26"
          "D7"                             // members
          "C9 5C C7 C5 81 72 C2 81 78 C0"  // usersB {10: [{"r": {"x"}}, {}]}
          "C5 81 6B C2 5E C0"              // keyed {"k": [11, {}]}
          "C5 40 18 C2 C0 C0"              // usersA {12: [{}, {}]}
          "50"                             // version 4
          "CD"                             // dataVersions
          "40 C8 C3 4A 4C 4E"              // 100: basic 1, body 2, logs 3
          "41 90 01 C3 50 52 54");         // 200: basic 4, body 5, logs 6
  SubSpace sub;
  ASSERT_TRUE(ReadSubSpace(Over(wire), sub));
  EXPECT_EQ(sub.members.version, 4);
  ASSERT_EQ(sub.members.usersB.size(), 1u);
  EXPECT_EQ(sub.members.usersB.at(10).textSets, (std::map<std::string, TextSet>{{"r", {"x"}}}));
  ASSERT_EQ(sub.members.keyed.size(), 1u);
  EXPECT_EQ(sub.members.keyed.at("k").id, 11);
  ASSERT_EQ(sub.members.usersA.size(), 1u);
  EXPECT_EQ(sub.members.usersA.at(12), MemberEntry{});
  // DataVersions is initialised as logs, body, basic but written as basic, body, logs, so the wire
  // triple 1, 2, 3 for id 100 has to come out as {3, 2, 1}.
  EXPECT_EQ(sub.dataVersions, (DataVersionMap{{100, {3, 2, 1}}, {200, {6, 5, 4}}}));
  EXPECT_EQ(Written(&WriteSubSpace, sub), wire);
}

// Unlike the records above, the session runs forwards on the wire, from token to subscribed names,
// though the user record nested in it keeps its own reversed order. 90 is a text of 16 bytes and
// 8B one of 11.
TEST(RecordCodecTest, SessionInDeclaredOrder) {
  const Bytes wire =
      Hex("DF 2F"
          "90 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66"  // token
          "40 54"                                               // user id 42
          "8B 31 33 38 30 30 31 33 38 30 30 30"                 // mobile number
          "C5 82 61 62 C0 4E"                                   // own record
          "C5 C3 82 73 31 5A"                                   // [{"s1"}, 9]
          "C3 82 73 31");                                       // subscribed {"s1"}
  Session session;
  ASSERT_TRUE(ReadSession(Over(wire), session));
  EXPECT_EQ(session.token, "0123456789abcdef");
  EXPECT_EQ(session.userId, 42);
  EXPECT_EQ(session.mobileNumber, "13800138000");
  EXPECT_EQ(session.own, (UserBasic{3, {}, "ab"}));
  EXPECT_EQ(session.userSpaces, (UserSpaces{{"s1"}, 9}));
  EXPECT_EQ(session.subscribedNames, TextSet{"s1"});
  EXPECT_EQ(Written(&WriteSession, session), wire);
}

// One row of the table below: a reader, the bytes it is given and whether it must accept them.
struct RuleCase {
  const char* name;
  // The readers differ in the type they fill, so each is wrapped to take only the slice.
  std::function<bool(const VBE::Slice&)> read;
  const char* wire;
  bool ok;
};

// This and the wrappers below start from an empty record on each call and discard what was read,
// so a row judges acceptance alone and nothing carries over between rows.
bool AsUser(const VBE::Slice& v) {
  UserBasic u;
  return ReadUserBasic(v, u);
}
bool AsBody(const VBE::Slice& v) {
  DataBody b;
  return ReadDataBody(v, b);
}
bool AsTags(const VBE::Slice& v) {
  Tags t;
  return ReadTags(v, t);
}
bool AsTextSet(const VBE::Slice& v) {
  TextSet t;
  return ReadTextSet(v, t);
}
bool AsKeyed(const VBE::Slice& v) {
  std::map<std::string, KeyedEntry> k;
  return ReadKeyedMap(v, k);
}
bool AsMembers(const VBE::Slice& v) {
  std::map<int64_t, MemberEntry> m;
  return ReadMemberMap(v, m);
}
bool AsVersions(const VBE::Slice& v) {
  DataVersionMap m;
  return ReadDataVersions(v, m);
}
bool AsLists(const VBE::Slice& v) {
  std::map<std::string, ListGroup> l;
  return ReadSpaceLists(v, l);
}
bool AsSpaces(const VBE::Slice& v) {
  UserSpaces s;
  return ReadSessionSpaces(v, s);
}

// Each refused row breaks a single rule, and its array lengths are adjusted to stay consistent;
// only the truncated record promises more bytes than follow. Signed and unsigned are separate
// types, so 6B, an unsigned 3, is refused where 4E is taken. A user record may carry surplus
// elements, but a body, a keyed or member value and a space pair must have exactly two.
TEST(RecordCodecTest, DecodingRules) {
  const RuleCase cases[] = {
      {"version as unsigned", AsUser, "C5 82 61 62 C0 6B", false},
      {"nil version", AsUser, "C5 82 61 62 C0 00", false},
      {"missing version", AsUser, "C4 82 61 62 C0", false},
      {"surplus element ignored", AsUser, "C6 82 61 62 C0 4E 00", true},
      {"record not an array", AsUser, "4E", false},
      {"truncated record", AsUser, "C5 82 61 62", false},
      {"body of two", AsBody, "C2 A0 4E", true},
      {"body of three", AsBody, "C3 A0 4E 48", false},
      {"body text instead of bytes", AsBody, "C2 80 4E", false},
      {"keyed value of three", AsKeyed, "C6 81 61 C3 52 C0 48", false},
      {"keyed value of one", AsKeyed, "C4 81 61 C1 52", false},
      {"member value of three", AsMembers, "C5 54 C3 C0 C0 48", false},
      {"member id unsigned", AsMembers, "C4 6A C2 C0 C0", false},
      {"odd tag map", AsTags, "C6 81 6B 81 76 81 6B", false},
      {"tag map of one", AsTags, "C2 81 6B", false},
      {"tag value integer", AsTags, "C3 81 6B 48", false},
      {"empty tag map", AsTags, "C0", true},
      {"integer among texts", AsTextSet, "C3 81 61 48", false},
      {"nil among texts", AsTextSet, "C3 81 61 00", false},
      {"empty version map", AsVersions, "C0", true},
      {"odd version map", AsVersions, "C1 4A", false},
      {"version triple unsigned", AsVersions, "C5 4A C3 69 4A 4A", false},
      {"version triple of two", AsVersions, "C4 4A C2 4A 4A", false},
      {"list entry numbers swapped", AsLists, "C9 81 4C C6 C5 C4 68 48 21 48", false},
      {"list entry of four", AsLists, "C9 81 4C C6 C5 C4 48 68 21 48", true},
      {"list entry bool as integer", AsLists, "C9 81 4C C6 C5 C4 48 68 69 48", false},
      {"space pair of three", AsSpaces, "C3 C0 48 48", false},
      {"space pair of two", AsSpaces, "C2 C0 48", true},
  };
  // The wire bytes are held in a named local because the slice is used through the wrapper, and
  // the check is an EXPECT so that one failing row does not hide the rest.
  for (const RuleCase& c : cases) {
    const Bytes wire = Hex(c.wire);
    EXPECT_EQ(c.read(Over(wire)), c.ok) << c.name;
  }
}

// Repeated keys are not an error. Tags k=1 then k=2 leave "2", the texts b, a, b leave two
// members, and version 1 sent twice keeps the second triple.
TEST(RecordCodecTest, RepeatsKeepTheLastValueAndCollapse) {
  Tags tags;
  ASSERT_TRUE(ReadTags(Over(Hex("C8 81 6B 81 31 81 6B 81 32")), tags));
  EXPECT_EQ(tags, (Tags{{"k", "2"}}));
  TextSet texts;
  ASSERT_TRUE(ReadTextSet(Over(Hex("C6 81 62 81 61 81 62")), texts));
  EXPECT_EQ(texts, (TextSet{"a", "b"}));
  DataVersionMap versions;
  ASSERT_TRUE(ReadDataVersions(Over(Hex("CA 4A C3 4A 4A 4A 4A C3 4C 4C 4C")), versions));
  EXPECT_EQ(versions, (DataVersionMap{{1, {2, 2, 2}}}));
}

// The log decoder adds to the vector it is given, so a caller that wants only the new entries must
// pass an empty one. The entry read here is [0, 0, "", ""], which equals a default DataLog.
TEST(RecordCodecTest, ListDecodersAppend) {
  std::vector<DataLog> logs{{"x", "y", 1, 2}};
  ASSERT_TRUE(ReadDataLogs(Over(Hex("C5 C4 48 48 80 80")), logs));
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].text1, "x");
  EXPECT_EQ(logs[1], DataLog{});
}

}  // namespace
}  // namespace Velmar::Shoal

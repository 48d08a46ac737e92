/*
 * Checks the incremental reply parser, the number parser, the value writer and the client's reply
 * loop, with no network. One table of wire texts and their values drives both directions: each
 * text is parsed whole and in pieces, and each value that is not null is written back to the same
 * bytes. The parser is used in a fixed cycle: Parse until it reports kComplete, then TakeValue,
 * then Reset before the next reply, while an error ends the cycle. The last test sends the same
 * wire format through RedisCli::OnData, which hands finished replies to onReply.
 */
#include "net/resp_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "net/redis_cli.h"
#include "net/redis_value.h"

namespace Velmar {
namespace {

using V = RedisValue;

V Bulk(std::string s) { return V::String(std::move(s), V::kTypeBulk); }

// One reply in both forms: `wire` must parse to `value`, and unless the value is null, writing
// `value` must give `wire` back byte for byte.
struct Golden {
  const char* name;
  std::string wire;
  V value;
};

// The bulk row carries CR LF inside its 5 bytes, so a parser that looked for a line end instead of
// counting would stop after "he". Both null rows expect the same V(), as the value does not tell a
// null array from a null bulk string.
std::vector<Golden> Goldens() {
  return {
      {"simple", "+OK\r\n", V::String("OK", V::kTypeSimple)},
      {"error", "-ERR wrong number of arguments\r\n", V::String("ERR wrong number of arguments", V::kTypeError)},
      {"integer", ":-42\r\n", V::Integer(-42)},
      {"largest integer", ":9223372036854775807\r\n", V::Integer(INT64_MAX)},
      {"smallest integer", ":-9223372036854775808\r\n", V::Integer(INT64_MIN)},
      {"bulk", "$5\r\nhe\r\no\r\n", Bulk("he\r\no")},
      {"empty bulk", "$0\r\n\r\n", Bulk("")},
      {"null bulk", "$-1\r\n", V()},
      {"null array", "*-1\r\n", V()},
      {"empty array", "*0\r\n", V::Array({})},
      {"subscribe message", "*3\r\n$7\r\nmessage\r\n$6\r\nspace1\r\n$11\r\nAddOrUpdate\r\n",
       V::Array({Bulk("message"), Bulk("space1"), Bulk("AddOrUpdate")})},
      {"nested", "*3\r\n*2\r\n:1\r\n*1\r\n$-1\r\n*0\r\n+x\r\n",
       V::Array({V::Array({V::Integer(1), V::Array({V()})}), V::Array({}), V::String("x", V::kTypeSimple)})},
  };
}

// Feeds `wire` in the given pieces; returns the completed replies.
std::vector<V> FeedPieces(RespParser& parser, const std::string& wire, const std::vector<size_t>& cuts, bool* error) {
  std::vector<V> out;
  *error = false;
  // Moves only by what Parse consumed, so bytes that follow a finished reply in the same piece go
  // into the next call.
  size_t start = 0;
  std::vector<size_t> ends = cuts;
  // The end of the wire closes the last piece, so an empty `cuts` means everything in one piece. A
  // cut at 0 gives an empty piece, which the inner loop skips.
  ends.push_back(wire.size());
  for (size_t end : ends) {
    while (start < end) {
      size_t consumed = 0;
      const auto status = parser.Parse(reinterpret_cast<const uint8_t*>(wire.data()) + start, end - start, consumed);
      start += consumed;
      if (status == RespParser::kError) {
        *error = true;
        return out;
      }
      if (status == RespParser::kComplete) {
        out.push_back(parser.TakeValue());
        parser.Reset();
      } else {
        EXPECT_EQ(start, end) << "a reply in progress uses every byte it is given";
      }
    }
  }
  return out;
}

TEST(RespParserTest, EveryReplySplitAtEveryPosition) {
  for (const Golden& g : Goldens()) {
    // Cuts at 0 and at the full size leave the text whole; those between split it at every byte,
    // also between CR and LF and between a minus sign and its digits.
    for (size_t cut = 0; cut <= g.wire.size(); ++cut) {
      RespParser parser;
      bool error = false;
      const auto replies = FeedPieces(parser, g.wire, {cut}, &error);
      ASSERT_FALSE(error) << g.name << " cut " << cut;
      ASSERT_EQ(replies.size(), 1u) << g.name << " cut " << cut;
      EXPECT_EQ(replies[0], g.value) << g.name << " cut " << cut;
    }
    // Byte by byte.
    std::vector<size_t> cuts;
    // For the 5 bytes of "+OK\r\n" the cuts are 1 to 4 and FeedPieces adds the end at 5, which
    // makes five pieces of one byte.
    for (size_t i = 1; i < g.wire.size(); ++i) cuts.push_back(i);
    RespParser parser;
    bool error = false;
    const auto replies = FeedPieces(parser, g.wire, cuts, &error);
    ASSERT_FALSE(error) << g.name;
    ASSERT_EQ(replies.size(), 1u) << g.name;
    EXPECT_EQ(replies[0], g.value) << g.name;
  }
}

TEST(RespParserTest, OneCallCompletesOneReply) {
  const std::string wire = ":1\r\n$3\r\nabc\r\n*-1\r\n";
  RespParser parser;
  size_t consumed = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(wire.data());
  ASSERT_EQ(parser.Parse(p, wire.size(), consumed), RespParser::kComplete);
  // Parse stops at the end of the first reply although two more are in the buffer: ":1\r\n" is 4
  // bytes, and the next call takes 9 for "$3\r\nabc\r\n" (4 for the header, 3 for the text, 2 for
  // CR LF).
  EXPECT_EQ(consumed, 4u);
  EXPECT_EQ(parser.total(), 4);
  EXPECT_EQ(parser.TakeValue(), V::Integer(1));
  parser.Reset();
  ASSERT_EQ(parser.Parse(p + 4, wire.size() - 4, consumed), RespParser::kComplete);
  EXPECT_EQ(consumed, 9u);
  EXPECT_EQ(parser.TakeValue(), Bulk("abc"));
}

TEST(RespParserTest, ProtocolErrors) {
  using F = RespParser::Fault;
  // Each text goes in with one call, and the fault must name the kind of failure as well. The 30
  // digits and the long error inside an array have no CR LF, so they must fail on what has come so
  // far, without waiting for the line to end. The bulk above the limit is 20 MiB and one byte (20
  // * 1048576 + 1) and fails on its header alone.
  const struct {
    const char* name;
    std::string wire;
    F fault;
  } cases[] = {
      {"unknown type byte", "_\r\n", F::kNotProtocol},
      {"resp3 map", "%1\r\n", F::kNotProtocol},
      {"control byte in simple string", "+O\x01K\r\n", F::kNotProtocol},
      {"missing LF", "+OK\rX", F::kNotProtocol},
      {"empty number", ":\r\n", F::kNotProtocol},
      {"minus inside number", ":1-2\r\n", F::kNotProtocol},
      {"letter in number", "$1a\r\n", F::kNotProtocol},
      {"bulk length below -1", "$-2\r\n", F::kNotProtocol},
      {"array count below -1", "*-2\r\n", F::kNotProtocol},
      {"bulk without CR LF", "$3\r\nabcXY", F::kNotProtocol},
      {"integer overflow", ":9223372036854775808\r\n", F::kNotProtocol},
      {"negative overflow", ":-9223372036854775809\r\n", F::kNotProtocol},
      {"endless digits", ":" + std::string(30, '1'), F::kNotProtocol},
      {"bulk length overflow", "$99999999999999999999\r\n", F::kNotProtocol},
      {"bulk above the limit", "$20971521\r\n", F::kOverLimit},
      {"array count above any reply", "*9223372036854775807\r\n", F::kNotProtocol},
      {"bad element", "*2\r\n:1\r\n!\r\n", F::kNotProtocol},
      {"simple string over 4 KiB", "+" + std::string(RespParser::kMaxLineBytes + 1, 'x') + "\r\n", F::kLongLine},
      {"error over 4 KiB in an array", "*1\r\n-" + std::string(RespParser::kMaxLineBytes + 1, 'x'), F::kLongLine},
  };
  for (const auto& c : cases) {
    RespParser parser;
    size_t consumed = 0;
    EXPECT_EQ(parser.Parse(reinterpret_cast<const uint8_t*>(c.wire.data()), c.wire.size(), consumed),
              RespParser::kError)
        << c.name;
    EXPECT_EQ(parser.fault(), c.fault) << c.name;
  }
  // A line of exactly the bound is still a status.
  RespParser parser;
  // The bound counts the text alone, without the type byte before it and the CR LF after it.
  const std::string longest = "+" + std::string(RespParser::kMaxLineBytes, 'x') + "\r\n";
  size_t consumed = 0;
  EXPECT_EQ(parser.Parse(reinterpret_cast<const uint8_t*>(longest.data()), longest.size(), consumed),
            RespParser::kComplete);
  EXPECT_EQ(parser.fault(), F::kNone);
}

TEST(RespParserTest, BulkAtTheLimitIsAcceptedWithoutReservingItUpFront) {
  // The limit given here is inclusive: a bulk of exactly 1000 bytes passes, and its header alone
  // is an unfinished reply, not an error.
  RespParser parser(1000);
  const std::string header = "$1000\r\n";
  size_t consumed = 0;
  ASSERT_EQ(parser.Parse(reinterpret_cast<const uint8_t*>(header.data()), header.size(), consumed),
            RespParser::kNeedMore);
  const std::string body = std::string(1000, 'z') + "\r\n";
  ASSERT_EQ(parser.Parse(reinterpret_cast<const uint8_t*>(body.data()), body.size(), consumed), RespParser::kComplete);
  EXPECT_EQ(parser.TakeValue().str.size(), 1000u);
  // Unlike `consumed`, which covers one call, total() covers the reply across calls: 7 header
  // bytes and 1002 body bytes make 1009.
  EXPECT_EQ(parser.total(), static_cast<int64_t>(header.size() + body.size()));
}

TEST(RespParserTest, NestingIsBoundedBeforeItCanExhaustTheStack) {
  std::string deep;
  // Each header opens an array of one element inside the one before. kMaxDepth of them around an
  // integer still parse, so the integer does not count as a level; one more header is an error.
  for (size_t i = 0; i < RespParser::kMaxDepth; ++i) deep += "*1\r\n";
  RespParser ok;
  bool error = false;
  auto replies = FeedPieces(ok, deep + ":7\r\n", {}, &error);
  ASSERT_FALSE(error);
  ASSERT_EQ(replies.size(), 1u);

  RespParser tooDeep;
  replies = FeedPieces(tooDeep, deep + "*1\r\n:7\r\n", {}, &error);
  EXPECT_TRUE(error);
}

// An empty text and a lone minus give 0 here, while the parser refuses ":\r\n", so that refusal
// cannot rest on this function's result. The smallest integer has a magnitude one above INT64_MAX,
// so code that built the positive number first and then negated it would overflow.
TEST(RespParseIntTest, Table) {
  const struct {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"0", true, 0},
      {"-1", true, -1},
      {"", true, 0},
      {"-", true, 0},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"1-", false, 0},
      {"--1", false, 0},
      {"12x", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects 99, so a success that left `v` unset would show. After a failure `v` is not
    // checked, and callers should not rely on it.
    int64_t v = 99;
    EXPECT_EQ(RespParseInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(RedisValueTest, WriteFormsAndRoundTrip) {
  std::string out;
  // A command is written as an array of bulk strings, and Write returns the number of bytes it
  // produced.
  const size_t written = V::Write(V::FromCommand({"GET", "space1"}), out);
  EXPECT_EQ(written, out.size());
  EXPECT_EQ(out, "*2\r\n$3\r\nGET\r\n$6\r\nspace1\r\n");

  // A string of kTypeNone writes nothing and returns 0, whatever its text, while a null value
  // still writes the 5 bytes of "$-1\r\n".
  const struct {
    V value;
    std::string wire;
  } cases[] = {
      {V(), "$-1\r\n"},
      {V::Integer(-5), ":-5\r\n"},
      {V::String("OK", V::kTypeSimple), "+OK\r\n"},
      {V::String("ERR no", V::kTypeError), "-ERR no\r\n"},
      {Bulk(""), "$0\r\n\r\n"},
      {V::String("ignored", V::kTypeNone), ""},
      {V::Array({}), "*0\r\n"},
  };
  for (const auto& c : cases) {
    std::string w;
    EXPECT_EQ(V::Write(c.value, w), c.wire.size());
    EXPECT_EQ(w, c.wire);
  }

  for (const Golden& g : Goldens()) {
    if (g.value.kind == V::Kind::Null) continue;  // null arrays are written as null bulk strings
    std::string w;
    V::Write(g.value, w);
    EXPECT_EQ(w, g.wire) << g.name;
  }
}

// The client's reply loop, without a network, on a subscribing client:
// publish pushes split over calls, two in one call, and nothing after a
// protocol error or after a reply that answers nothing asked.
TEST(RedisCliTest, DeliversEachPushOnceAndStopsAtAProtocolErrorOrAnUnaskedReply) {
  RedisCli cli;
  cli.channels = {"k"};
  std::vector<V> replies;
  cli.onReply = [&](const V& v) { replies.push_back(v); };
  // Builds a push on channel "k". The length comes from the payload, so a payload may itself hold
  // CR LF.
  const auto push = [](const std::string& payload) {
    return "*3\r\n$7\r\nmessage\r\n$1\r\nk\r\n$" + std::to_string(payload.size()) + "\r\n" + payload + "\r\n";
  };
  const std::string pattern = "*4\r\n$8\r\npmessage\r\n$2\r\nk*\r\n$1\r\nk\r\n$1\r\nz\r\n";
  const std::string wire = push("ab") + pattern + push("c\r\nd");
  // With one byte per call, OnData has to keep the unfinished reply between calls and report it
  // only once its last byte is in.
  for (char c : wire) cli.OnData(reinterpret_cast<const uint8_t*>(&c), 1);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], V::Array({Bulk("message"), Bulk("k"), Bulk("ab")}));
  EXPECT_EQ(replies[1], V::Array({Bulk("pmessage"), Bulk("k*"), Bulk("k"), Bulk("z")}));
  EXPECT_EQ(replies[2], V::Array({Bulk("message"), Bulk("k"), Bulk("c\r\nd")}));

  // `delivered` counts the pushes before the stop; the reply that causes the stop is not delivered
  // itself. In the first row pushes 1 and 2 come out, "_" stops the reading, and push 3 is dropped
  // though it came in the same call.
  const struct {
    const char* name;
    std::string wire;
    size_t delivered;
  } stops[] = {
      {"a protocol error", push("1") + push("2") + "_\r\n" + push("3"), 2},
      {"a reply to nothing asked", push("1") + ":1\r\n" + push("2"), 1},
      {"a confirmation not awaited", "*3\r\n$9\r\nsubscribe\r\n$1\r\nk\r\n:1\r\n" + push("1"), 0},
  };
  // One client serves all rows, so each row also shows that BeforeConnect lifts the stop left by
  // the row before.
  for (const auto& c : stops) {
    cli.BeforeConnect();  // a fresh connection reads again
    replies.clear();
    cli.OnData(reinterpret_cast<const uint8_t*>(c.wire.data()), c.wire.size());
    EXPECT_EQ(replies.size(), c.delivered) << c.name;
    const std::string after = push("4");
    cli.OnData(reinterpret_cast<const uint8_t*>(after.data()), after.size());
    EXPECT_EQ(replies.size(), c.delivered) << c.name << ": bytes after it wait for the new connection";
  }
}

}  // namespace
}  // namespace Velmar

#include "nav/ship_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ship_data_samples.h"

namespace Velmar {
namespace {

using test::PackBlock;
using test::PackRecord;
using test::ShipRecord;

std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(ShipBlockTest, DecodesFullAndShortRecords) {
  const PackRecord seven = {int64_t{2},   int64_t{412000002},      int64_t{900}, int64_t{150}, int64_t{70},
                            int64_t{400}, std::string("SHORT ONE")};
  const std::string message = PackBlock(-5, {ShipRecord(1, 412000001, "ABC STAR", "BXYZ"), seven, {}});
  ShipBlockData block;
  ASSERT_TRUE(DecodeShipBlock(Bytes(message), block));
  EXPECT_EQ(-5, block.version);
  ASSERT_EQ(3u, block.ships.size());
  const ShipBlock& a = block.ships[0];
  EXPECT_EQ(1, a.id);
  EXPECT_EQ(412000001u, a.mmsi);
  EXPECT_EQ("ABC STAR", a.name);
  EXPECT_EQ("BXYZ", a.callSign);
  EXPECT_EQ(9123456u, a.imo);
  EXPECT_EQ(70, a.shipType);
  const ShipBlock& b = block.ships[1];
  EXPECT_EQ("SHORT ONE", b.name);
  EXPECT_EQ("", b.callSign);
  EXPECT_EQ(0u, b.imo);
  EXPECT_EQ(0, b.shipType);
  EXPECT_EQ(0, b.source);
  EXPECT_EQ(0u, block.ships[2].mmsi);
}

TEST(ShipBlockTest, AValueOfTheWrongTypeOrRangeDropsTheBlock) {
  const std::vector<PackRecord> bad = {
      ShipRecord(1, 412000001, "LONG", "X", 70000),                                          // length over 16 bits
      {int64_t{1}, int64_t{-3}},                                                             // negative MMSI
      {int64_t{1}, std::string("412000001")},                                                // MMSI as text
      {int64_t{3000000000}},                                                                 // id over 32 bits
      {int64_t{1}, int64_t{1}, int64_t{1}, int64_t{1}, int64_t{1}, int64_t{1}, int64_t{7}},  // name as number
      {int64_t{1}, int64_t{1}, int64_t{1}, int64_t{1}, int64_t{1}, int64_t{1}, std::string(), std::string(), int64_t{1},
       int64_t{256}},  // ship type over 8 bits
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    ShipBlockData block;
    EXPECT_FALSE(DecodeShipBlock(Bytes(PackBlock(1, {ShipRecord(9, 1, "FINE", ""), bad[i]})), block)) << i;
  }
}

TEST(ShipBlockTest, CountsAndLengthsBeyondTheBytesFail) {
  const std::vector<std::string> cases = {
      std::string("\x92\x01\xdd\xff\xff\xff\xff", 7),                                   // array of 4 G records
      std::string("\x92\x01\x91\x97\x01\x01\x01\x01\x01\x01\xdb\x7f\xff\xff\xff", 15),  // name of 2 GB
      std::string("\x92\x01\x91\x9c", 4),                                               // a record of 12 elements
      std::string("\x92\x01", 2),                                                       // no record list
      std::string("\x95\x01\x90", 3),                                                   // top array past the bytes
      std::string(),
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    ShipBlockData block;
    EXPECT_FALSE(DecodeShipBlock(Bytes(cases[i]), block)) << i;
  }
}

TEST(ShipBlockTest, InflatesZlibAndGzipAndRefusesDamage) {
  const std::string message = PackBlock(7, {ShipRecord(1, 412000001, "ABLE", "")});
  ShipBlockData block;
  ASSERT_TRUE(InflateShipBlock(Bytes(test::Zlib(message)), block));
  EXPECT_EQ(7, block.version);
  std::string cut = test::Zlib(message);
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(InflateShipBlock(Bytes(cut), block));
  EXPECT_FALSE(InflateShipBlock(Bytes(message), block)) << "not compressed";
}

// A block is read a record at a time as it inflates: a few kilobytes that
// inflate to two million empty records reach the sink one by one, version
// first, with nothing held whole; the sink can stop the read, and a stream
// cut short is no block even after records were handed on.
TEST(ShipBlockTest, ABlockIsReadRecordByRecordAsItInflates) {
  constexpr uint32_t kRecords = 2u << 20;
  std::string message("\x92\x07\xdd", 3);
  for (int shift = 24; shift >= 0; shift -= 8) message += static_cast<char>((kRecords >> shift) & 0xFF);
  message += std::string(kRecords, '\x90');
  const std::string body = test::Zlib(message);
  ASSERT_LT(body.size(), 64u << 10);
  int64_t version = 0;
  uint64_t records = 0;
  bool versionFirst = true;
  const ShipBlockSink counter{[&](int64_t v) {
                                version = v;
                                return true;
                              },
                              [&](ShipBlock&& ship) {
                                versionFirst = versionFirst && version == 7;
                                records += ship.mmsi == 0 ? 1 : 0;
                                return true;
                              }};
  EXPECT_TRUE(ReadShipBlock(Bytes(body), counter));
  EXPECT_EQ(version, 7);
  EXPECT_EQ(records, kRecords);
  EXPECT_TRUE(versionFirst);

  uint64_t taken = 0;
  EXPECT_FALSE(ReadShipBlock(Bytes(body), ShipBlockSink{nullptr, [&taken](ShipBlock&&) { return ++taken < 10; }}));
  EXPECT_EQ(taken, 10u);
  std::string cut = body;
  cut.resize(cut.size() - 3);
  records = 0;
  EXPECT_FALSE(ReadShipBlock(Bytes(cut), counter));
  EXPECT_GT(records, 0u) << "records came before the end was found missing";
}

}  // namespace
}  // namespace Velmar

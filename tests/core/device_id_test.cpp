#include "core/device_id.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace Velmar {
namespace {

bool IsUpperHex(const std::string& s) { return s.find_first_not_of("0123456789ABCDEF") == std::string::npos; }

TEST(DeviceIdTest, IsStableSixteenUpperHexWithPlatformBitsClear) {
  const std::string id = MakeDeviceId();
  ASSERT_EQ(id.size(), 16u);
  EXPECT_TRUE(IsUpperHex(id)) << id;
  EXPECT_NE(std::string("048C").find(id[1]), std::string::npos) << id;
  EXPECT_EQ(MakeDeviceId(), id);
}

// Builds the identifier step by step from its parts, independently of the
// implementation's helpers: vendor registers as little-endian words in the
// order EAX, EBX, ECX, EDX; the name as a zero-padded 1024-byte field; the
// three numbers joined by '-'; the 64-bit hash written least significant byte
// first with the two low bits of the first byte cleared.
std::string ExpectedId(const uint32_t regs[4], uint32_t serial, const std::string& name) {
  uint8_t vendor[16];
  for (int r = 0; r < 4; ++r) {
    for (int b = 0; b < 4; ++b) vendor[r * 4 + b] = static_cast<uint8_t>(regs[r] >> (8 * b));
  }
  char field[1024] = {};
  std::memcpy(field, name.data(), std::min<size_t>(name.size(), sizeof field));
  char text[64];
  std::snprintf(text, sizeof text, "%u-%u-%u", XXH32(vendor, 16, 0), serial, XXH32(field, sizeof field, 0));
  const uint64_t h = XXH64(text, std::strlen(text), 0);
  std::string hex;
  for (int b = 0; b < 8; ++b) {
    unsigned byte = static_cast<unsigned>((h >> (8 * b)) & 0xFF);
    if (b == 0) byte &= 0xFC;
    char two[3];
    std::snprintf(two, sizeof two, "%02X", byte);
    hex += two;
  }
  return hex;
}

TEST(DeviceIdTest, IsMadeFromVendorSerialAndComputerName) {
  // CPUID leaf 0 of a "GenuineIntel" processor: EBX "Genu", EDX "ineI", ECX "ntel".
  const uint32_t intel[4] = {0x16, 0x756E6547, 0x6C65746E, 0x49656E69};
  const uint32_t amd[4] = {0x10, 0x68747541, 0x444D4163, 0x69746E65};
  const std::string longName(1500, 'n');
  const struct {
    const uint32_t* regs;
    uint32_t serial;
    std::string name;
  } cases[] = {
      {intel, 0x3D1219C7, "bridge-pc"},
      {intel, 0, ""},
      {amd, 0xFFFFFFFF, "bridge-pc"},
      {amd, 12345, longName},
  };
  for (const auto& c : cases) {
    const std::string id = MakeDeviceIdFrom(c.regs, c.serial, c.name);
    EXPECT_EQ(id, ExpectedId(c.regs, c.serial, c.name)) << c.serial;
  }
  EXPECT_NE(MakeDeviceIdFrom(intel, 1, "a"), MakeDeviceIdFrom(intel, 2, "a"));
  // Only the first 1024 bytes of a name count.
  EXPECT_EQ(MakeDeviceIdFrom(intel, 1, std::string(1024, 'n')), MakeDeviceIdFrom(intel, 1, longName));
}

TEST(DeviceIdTest, MachineIdSerialIsItsFirstEightHexDigits) {
  uint32_t serial = 7;
  EXPECT_TRUE(ParseMachineIdSerial("3d1219c7c4c5404aaa1f6d2a48adfda4", serial));
  EXPECT_EQ(serial, 0x3D1219C7u);
  EXPECT_TRUE(ParseMachineIdSerial("FFFFFFFF", serial));
  EXPECT_EQ(serial, 0xFFFFFFFFu);
  serial = 7;
  EXPECT_FALSE(ParseMachineIdSerial("3d1219c", serial));
  EXPECT_FALSE(ParseMachineIdSerial("3d12 9c7c4c5", serial));
  EXPECT_FALSE(ParseMachineIdSerial("", serial));
  EXPECT_EQ(serial, 7u);
}

}  // namespace
}  // namespace Velmar

/*
 * Checks that a device identifier is well formed, then maps the low bits of its first byte to a
 * letter.
 */
#include "net/device_platform.h"

#include <cstdint>
#include <vector>

#include "core/text_util.h"

namespace Velmar::Shoal {

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

char DevicePlatform(std::string_view deviceId) {
  if (deviceId.size() != 16) {
    return 0;
  }
  for (char c : deviceId) {
    if (!IsHexDigit(c)) {
      return 0;
    }
  }
  std::vector<uint8_t> bytes;
  HexDecode(deviceId, bytes);
  if (bytes.size() != 8) {
    return 0;
  }
  // An identifier starting with "a6" gives 0xA6 & 3 = 2, hence 'A'; one starting with "a7" gives
  // 3, hence 0.
  switch (bytes[0] & 0x03) {
    case 0: return 'W';
    case 1: return 'I';
    case 2: return 'A';
    default: return 0;
  }
}

}  // namespace Velmar::Shoal

/*
 * Reads the processor's vendor registers, a machine or file system serial and the computer name,
 * and hashes them into one 64-bit number written as hex. MakeDeviceId gathers these parts and
 * passes them to MakeDeviceIdFrom, which works from its arguments alone. Byte order, field width,
 * seeds and the decimal text all feed the hashes, so changing one of them gives an installation a
 * new identifier.
 */
#include "core/device_id.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#include <sys/statfs.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file_util.h"
#include "core/text_util.h"

namespace Velmar {

namespace {

constexpr size_t kComputerNameBytes = 1024;

// Shifts fix the low byte first on any host, so the hash input does not vary: 0x01020304 gives 04
// 03 02 01.
void PutLe32(uint32_t v, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The serial of the system volume: the machine-id's leading digits, else the
// root file system's id.
uint32_t VolumeSerial() {
  uint32_t serial = 0;
  if (ParseMachineIdSerial(FirstLineOfSystemFile("/etc/machine-id"), serial)) return serial;
  struct statfs fs {};
  if (statfs("/", &fs) == 0) {
    uint32_t words[2] = {};
    static_assert(sizeof fs.f_fsid >= sizeof words);
    std::memcpy(words, &fs.f_fsid, sizeof words);
    return words[0];
  }
  return 0;
}

}  // namespace

bool ParseMachineIdSerial(std::string_view machineId, uint32_t& serial) {
  if (machineId.size() < 8) return false;
  uint32_t value = 0;
  for (size_t i = 0; i < 8; ++i) {
    const char c = machineId[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    // Eight digits of four bits fill the 32 bits exactly, first digit highest: "1a2b3c4d" becomes
    // 0x1A2B3C4D.
    value = (value << 4) | digit;
  }
  serial = value;
  return true;
}

std::string MakeDeviceIdFrom(const uint32_t cpuidRegs[4], uint32_t volumeSerial, std::string_view computerName) {
  uint8_t cpuBytes[16];
  for (int i = 0; i < 4; ++i) PutLe32(cpuidRegs[i], cpuBytes + 4 * i);
  const uint32_t cpuHash = XXH32(cpuBytes, sizeof cpuBytes, 0);

  uint8_t nameField[kComputerNameBytes] = {};
  std::memcpy(nameField, computerName.data(), std::min(computerName.size(), kComputerNameBytes));
  const uint32_t nameHash = XXH32(nameField, sizeof nameField, 0);

  char text[64];
  // At most three ten-digit numbers and two dashes, 32 characters, so the text is never cut and n
  // is its true length.
  const int n = std::snprintf(text, sizeof text, "%u-%u-%u", cpuHash, volumeSerial, nameHash);
  const uint64_t idHash = XXH64(text, static_cast<size_t>(n), 0);

  uint8_t idBytes[8];
  for (int i = 0; i < 8; ++i) idBytes[i] = static_cast<uint8_t>(idHash >> (8 * i));
  // This is the hash's lowest byte and gives the first two characters of the text; 0xB7 would
  // become 0xB4.
  idBytes[0] &= 0xFC;  // platform bits: 0 reads as the desktop platform
  std::string id;
  HexEncode(idBytes, sizeof idBytes, id);
  return id;
}

std::string MakeDeviceId() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
#if defined(__x86_64__) || defined(__i386__)
  __cpuid_count(0, 0, eax, ebx, ecx, edx);
#endif
  const uint32_t regs[4] = {eax, ebx, ecx, edx};

  // gethostname leaves the field zero-filled past the name; a failure leaves
  // it all zero, as the identifier expects.
  char name[kComputerNameBytes + 1] = {};
  if (gethostname(name, kComputerNameBytes) != 0) std::memset(name, 0, sizeof name);
  // The array is one byte longer than the field, so a name filling all 1024 bytes still ends for
  // strlen.
  name[kComputerNameBytes] = '\0';
  return MakeDeviceIdFrom(regs, VolumeSerial(), std::string_view(name, std::strlen(name)));
}

}  // namespace Velmar

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Velmar {

// The device identifier by which the cloud services recognise this
// installation: 16 upper-case hexadecimal characters (8 bytes) derived from the
// processor vendor, the machine's serial number and the computer name. The two
// low bits of the first byte carry the platform and are always 0 here.

// Returns this machine's identifier; the same text on every call. Never fails:
// an unreadable serial counts as 0 and an unreadable computer name as empty.
std::string MakeDeviceId();

// Returns the identifier made of the given parts: the four CPUID leaf-0
// registers (EAX, EBX, ECX, EDX), the serial number and the computer name
// (hashed as a zero-padded 1024-byte field; longer names are cut).
std::string MakeDeviceIdFrom(const uint32_t cpuidRegs[4], uint32_t volumeSerial, std::string_view computerName);

// Reads the first 8 hexadecimal digits of a machine-id text as a 32-bit number.
// Returns false when the text does not start with 8 hexadecimal digits.
bool ParseMachineIdSerial(std::string_view machineId, uint32_t& serial);

}  // namespace Velmar

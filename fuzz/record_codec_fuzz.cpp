// Hands arbitrary bytes to the cache record decoders: the first byte picks
// the decoder, the rest is the value. A decoder never reads outside the
// value; what it accepts writes back to a value that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cloud/record_codec.h"
#include "cloud/vbe_writer.h"

namespace {

namespace VBE = Velmar::VBE;
namespace Shoal = Velmar::Shoal;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

template <class Record>
void RoundTrip(const VBE::Slice& value, bool (*read)(const VBE::Slice&, Record&),
               void (*write)(VBE::Writer&, const Record&)) {
  Record first{};
  if (!read(value, first)) return;
  VBE::Writer w;
  w.Reset();
  write(w, first);
  const VBE::Slice again = VBE::FinishSlice(w);
  Record second{};
  Check(read(again, second));
  Check(second == first);
}

// A SubSpace compares by what is stored of it.
struct StoredSub {
  Shoal::SpaceMembers members;
  Shoal::DataVersionMap dataVersions;
  bool operator==(const StoredSub&) const = default;
};

bool ReadSub(const VBE::Slice& value, StoredSub& out) {
  Shoal::SubSpace sub;
  if (!Shoal::ReadSubSpace(value, sub)) return false;
  out = {sub.members, sub.dataVersions};
  return true;
}

void WriteSub(VBE::Writer& w, const StoredSub& stored) {
  Shoal::SubSpace sub;
  sub.members = stored.members;
  sub.dataVersions = stored.dataVersions;
  Shoal::WriteSubSpace(w, sub);
}

constexpr int kDecoderCount = 17;

void Run(uint8_t pick, const VBE::Slice& value) {
  switch (pick % kDecoderCount) {
    case 0: RoundTrip(value, &Shoal::ReadTags, &Shoal::WriteTags); break;
    case 1: RoundTrip(value, &Shoal::ReadTextSet, &Shoal::WriteTextSet); break;
    case 2: RoundTrip(value, &Shoal::ReadTimes, &Shoal::WriteTimes); break;
    case 3: RoundTrip(value, &Shoal::ReadKeyedMap, &Shoal::WriteKeyedMap); break;
    case 4: RoundTrip(value, &Shoal::ReadMemberMap, &Shoal::WriteMemberMap); break;
    case 5: RoundTrip(value, &Shoal::ReadSpaceLists, &Shoal::WriteSpaceLists); break;
    case 6: RoundTrip(value, &Shoal::ReadDataVersions, &Shoal::WriteDataVersions); break;
    case 7: RoundTrip(value, &Shoal::ReadUserBasic, &Shoal::WriteUserBasic); break;
    case 8: RoundTrip(value, &Shoal::ReadSpaceBasic, &Shoal::WriteSpaceBasic); break;
    case 9: RoundTrip(value, &Shoal::ReadDataBasic, &Shoal::WriteDataBasic); break;
    case 10: RoundTrip(value, &Shoal::ReadDataBody, &Shoal::WriteDataBody); break;
    case 11: RoundTrip(value, &Shoal::ReadDataLogs, &Shoal::WriteDataLogs); break;
    case 12: RoundTrip(value, &Shoal::ReadDataAll, &Shoal::WriteDataAll); break;
    case 13: RoundTrip(value, &Shoal::ReadSpaceMembers, &Shoal::WriteSpaceMembers); break;
    case 14: RoundTrip(value, &ReadSub, &WriteSub); break;
    case 15: RoundTrip(value, &Shoal::ReadSessionSpaces, &Shoal::WriteSessionSpaces); break;
    default: RoundTrip(value, &Shoal::ReadSession, &Shoal::WriteSession); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  // A copy of exactly the value's bytes, so the sanitizers see any read
  // past its end.
  const std::vector<uint8_t> value(data + 1, data + size);
  Run(data[0], VBE::Slice(value.data(), static_cast<uint32_t>(value.size())));
  return 0;
}

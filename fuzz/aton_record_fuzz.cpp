// Runs arbitrary bytes through the target server's aid-to-navigation record
// reader as a run of records. The first byte picks the record's history (new,
// from local AIS just now, from the server): every record must move the
// position forward to at most the end, and a record cut short must change
// nothing.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/mercator.h"
#include "core/time_util.h"
#include "nav/target_records.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Velmar::Mercator proj = Velmar::Mercator::Wgs84();
  Velmar::AtoNRecord a;
  a.source = data[0] % 3;
  a.time = (data[0] & 4) != 0 ? Velmar::NowSeconds() : 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t before = pos;
    const Velmar::AtoNRecord old = a;
    const bool taken = a.ReadServerRecord(bytes, pos, proj);
    Check(pos > before && pos <= bytes.size());
    if (!taken) Check(a.source == old.source && a.time == old.time && a.name == old.name && a.lat == old.lat);
    Check(a.name.size() <= 255);
  }
  return 0;
}

// Runs arbitrary bytes through the target-server ship-record reader as a run
// of records (the first byte picks the age form), and through the history
// byte-block readers: reads must stay inside the data, every record must move
// the position forward to at most the end, and texts must stay terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "core/mercator.h"
#include "nav/target_registry.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckTexts(const Velmar::Target& t) {
  Check(strnlen(t.callSign, sizeof t.callSign) < sizeof t.callSign);
  Check(strnlen(t.name, sizeof t.name) < sizeof t.name);
  Check(strnlen(t.destination, sizeof t.destination) < sizeof t.destination);
}

void ReadRecords(std::span<const uint8_t> bytes, bool shortAge, const Velmar::Mercator& proj) {
  Velmar::TargetRegistry& registry = Velmar::g_targetRegistry;
  Velmar::MutexLock lock(registry.mutex);
  Velmar::Target* target = registry.GetOrCreate(1);
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t before = pos;
    target->ReadServerRecord(bytes, pos, proj, shortAge);
    Check(pos > before && pos <= bytes.size());
    CheckTexts(*target);
  }
}

void ReadBlocks(std::span<const uint8_t> bytes, const Velmar::Mercator& proj) {
  Velmar::TargetRegistry& registry = Velmar::g_targetRegistry;
  Velmar::MutexLock lock(registry.mutex);
  Velmar::Target* target = registry.GetOrCreate(2);
  target->ReadStatic(bytes.first(std::min<size_t>(bytes.size(), Velmar::kStaticBlockBytes)));
  target->ApplyDynamic(1000, bytes.first(std::min<size_t>(bytes.size(), 19)), proj);
  CheckTexts(*target);
  Velmar::Target own;
  for (size_t n : {size_t{1}, size_t{15}, size_t{24}}) {
    const uint8_t kind =
        own.ReadOwnDynamic(bytes.empty() ? 0 : bytes[0], 1000, bytes.first(std::min(bytes.size(), n)), proj);
    Check(kind <= 3);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Velmar::Mercator proj = Velmar::Mercator::Wgs84();
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  ReadRecords(bytes, (data[0] & 1) != 0, proj);
  ReadBlocks(bytes, proj);
  Velmar::g_targetRegistry.Clear();
  return 0;
}

// Hands arbitrary bytes to the readers of what a history day file stores: the
// first byte picks the reader, the rest is the stored value. 0: an own-ship
// dynamic record (the next byte is the own-ship state before it), 1: a
// static record, 2: a target dynamic record, 3: the ship-name side file. A
// reader never reads outside the value; a dynamic record it accepts writes
// back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/mercator.h"
#include "core/mutex.h"
#include "nav/history_db.h"
#include "nav/target.h"
#include "nav/target_registry.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

const Velmar::Mercator& Projection() {
  static const Velmar::Mercator proj = Velmar::Mercator::Wgs84();
  return proj;
}

void OwnDynamic(std::span<const uint8_t> value) {
  if (value.empty()) return;
  Velmar::Target own;
  const uint8_t kind = own.ReadOwnDynamic(value[0], 1700000000, value.subspan(1), Projection());
  if (kind == 0) return;
  std::vector<uint8_t> again;
  own.WriteOwnDynamic(kind, again);
  Check(std::vector<uint8_t>(value.begin() + 1, value.end()) == again);
}

void RegistryRecord(bool isStatic, std::span<const uint8_t> value) {
  Velmar::TargetRegistry& reg = Velmar::g_targetRegistry;
  Velmar::MutexLock lock(reg.mutex);
  Velmar::Target* t = reg.GetOrCreate(1);
  if (isStatic) {
    Check(t->ReadStatic(value) == (value.size() == Velmar::kStaticBlockBytes));
    std::vector<uint8_t> again;
    t->WriteStatic(again);
    Check(again.size() == Velmar::kStaticBlockBytes);
  } else if (t->ApplyDynamic(1700000000, value, Projection())) {
    std::vector<uint8_t> again;
    t->WriteDynamic(again);
    Check(std::vector<uint8_t>(value.begin(), value.end()) == again);
  }
  reg.RemoveTarget(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> value(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: OwnDynamic(value); break;
    case 1: RegistryRecord(true, value); break;
    case 2: RegistryRecord(false, value); break;
    default: {
      Velmar::HisDbShips ships;
      const bool ok = ships.Parse(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
      Check(ok || ships.names().empty());
      break;
    }
  }
  return 0;
}

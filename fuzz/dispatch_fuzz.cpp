// Runs arbitrary bytes through a sentence buffer into the input dispatcher
// with the live registry and own ship: the first byte picks the ROT source and
// whether a hull is configured (so the motion filter runs) and the chunk size;
// the rest is the received stream. Every record must keep a terminated text
// and the own ship a state the dispatcher can set.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "nav/input_dispatcher.h"
#include "nav/own_ship.h"
#include "nav/sentence_buffer.h"
#include "nav/target_registry.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Configure(uint8_t options) {
  Velmar::OwnShip& ship = Velmar::g_ownShip;
  Velmar::MutexLock lock(ship.mutex);
  ship.Reset();
  ship.lastOwnAisTime = 0;
  ship.rotSource = options % 3;
  const bool hull = (options & 4) != 0;
  ship.lengthDm = hull ? 1000 : 0;
  ship.beamDm = hull ? 200 : 0;
  ship.toPortDm = hull ? 100 : 0;
  ship.toSternDm = hull ? 500 : 0;
}

void CheckState() {
  Velmar::OwnShip& ship = Velmar::g_ownShip;
  const uint8_t state = ship.state.load();
  Check(state == 0 || state == 1 || state == 3);
  {
    Velmar::MutexLock lock(ship.mutex);
    Check(strnlen(ship.record.name, sizeof ship.record.name) < sizeof ship.record.name);
    Check(ship.record.rot >= -1200 || ship.rotSource == 0);
  }
  Velmar::TargetRegistry& reg = Velmar::g_targetRegistry;
  Velmar::MutexLock lock(reg.mutex);
  for (const auto& t : reg.targets) Check(strnlen(t->name, sizeof t->name) < sizeof t->name);
  for (const auto& a : reg.atons) Check(a->name.size() <= 34);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Velmar::RestartInputDecoding();
  Velmar::g_targetRegistry.Clear();
  Configure(data[0]);
  const size_t chunk = 1 + (data[0] >> 3) * 9;
  Velmar::SentenceBuffer buffer([](std::string_view frame) { Velmar::DispatchFrame(frame); });
  for (size_t i = 1; i < size; i += chunk) buffer.Append(data + i, std::min(chunk, size - i));
  CheckState();
  return 0;
}

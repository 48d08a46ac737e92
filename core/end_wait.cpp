#include "core/end_wait.h"

#include <atomic>
#include <string>

#include "core/log.h"

namespace Velmar {

namespace {

std::atomic<bool>& Said() {
  static std::atomic<bool> said{false};
  return said;
}

}  // namespace

bool SayTheEndWaitsForTheDisk(std::string_view what, int64_t waitedMs) {
  if (Said().exchange(true)) return false;
  LogLine("end: waiting for the disk: " + std::string(what) + " has waited " + std::to_string((waitedMs + 500) / 1000) +
          " s for it to answer; the program ends as soon as it does, with nothing lost");
  return true;
}

bool TheEndWaitWasSaid() { return Said().load(); }

void ForgetTheEndWait() { Said().store(false); }

}  // namespace Velmar

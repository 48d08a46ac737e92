// Arbitrary text as the ships data server's JSON replies: the block list
// (read without downloading: the run is cancelled before each block) and the
// ship query reply, which writes names into the live registry. Every name
// and call sign stored must stay within its field.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nav/ship_db_sync.h"
#include "nav/ship_search_task.h"
#include "nav/target_registry.h"
#include "net/raw_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  Velmar::RawHttp http(1);
  http.status = 200;
  http.cancel.store(true);
  Velmar::ShipDbSync::OnBlockList(http, body);
  Velmar::g_targetRegistry.Clear();
  Velmar::ShipSearchTask::OnReply(200, static_cast<int32_t>(size), body);
  Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
  for (const auto& t : Velmar::g_targetRegistry.targets) {
    if (strnlen(t->name, sizeof t->name) >= sizeof t->name) std::abort();
    if (strnlen(t->callSign, sizeof t->callSign) >= sizeof t->callSign) std::abort();
  }
  return 0;
}

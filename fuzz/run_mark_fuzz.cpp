// The run mark read back from a temporary's name, which anyone may give a
// file beside the charts: any bytes are read without a fault, a name that
// begins with this run's own mark is never taken for a run that ended, and
// a name read back as a temporary is one the codec could have made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/pending_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)Velmar::RunOfMarkEnded(text);
  if (Velmar::RunOfMarkEnded(Velmar::RunMark() + "-" + std::string(text))) std::abort();
  const std::optional<Velmar::RunTemporaryName> read = Velmar::ReadRunTemporaryName(text);
  if (read) {
    if (read->run.empty()) std::abort();
    const bool newStore = read->kind == Velmar::RunTemporaryKind::kNewStore;
    const std::string again =
        newStore ? ".new-store-" + read->run : "." + read->place + "." + read->run + ".converting";
    if (again != text) std::abort();
  }
  return 0;
}

// Feeds bytes as stored setting values to the settings store's typed reads.
// Each read must end on any text; an integer read must agree with the leading
// number, a boolean must be the exact text "1", and a value written by the
// typed setters must read back as written (to their six decimals).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/kv_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Velmar::KvTable* store = [] {
    auto* table = new Velmar::KvTable();
    if (!table->Open(":memory:", "config")) __builtin_trap();
    return table;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!store->Set("Value", text)) return 0;

  Velmar::KvRead read = Velmar::KvRead::kFailed;
  const int32_t asInt = store->GetInt("Value", &read);
  if (read != Velmar::KvRead::kFound) __builtin_trap();
  const double asDouble = store->GetDouble("Value");
  const float asFloat = store->GetFloat("Value");
  if (store->GetBool("Value") != (store->Get("Value") == "1")) __builtin_trap();
  // A whole number within range reads the same both ways.
  if (std::isfinite(asDouble) && std::fabs(asDouble) < 1e9 && asDouble == std::floor(asDouble) &&
      static_cast<double>(asInt) != asDouble && text.find_first_of(".eE") == std::string::npos) {
    __builtin_trap();
  }

  if (std::isfinite(asDouble)) {
    if (!store->SetDouble("Double", asDouble)) __builtin_trap();
    if (std::fabs(store->GetDouble("Double") - asDouble) > 5e-7 * std::max(1.0, std::fabs(asDouble))) __builtin_trap();
  }
  if (std::isfinite(asFloat)) {
    if (!store->SetFloat("Float", asFloat)) __builtin_trap();
    const float back = store->GetFloat("Float");
    if (std::fabs(back - asFloat) > 5e-7f + 1e-6f * std::fabs(asFloat)) __builtin_trap();
  }
  return 0;
}

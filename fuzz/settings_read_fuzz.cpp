// Feeds bytes as stored setting values to the settings store's typed reads.
// Each read must end on any text; an integer read takes the whole text or
// refuses it, a boolean must be the exact text "1", and a value written by
// the typed setters must read back as written (to their six decimals).
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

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
  if (read != Velmar::KvRead::kFound && read != Velmar::KvRead::kNotANumber) __builtin_trap();
  // A number taken is the whole text, a '+' before it aside.
  if (read == Velmar::KvRead::kFound) {
    const std::string_view digits = std::string_view(text).substr(text.rfind('+', 0) == 0 ? 1 : 0);
    int64_t whole = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), whole);
    if (error != std::errc() || end != digits.data() + digits.size() || whole != asInt) __builtin_trap();
  } else if (asInt != 0) {
    __builtin_trap();
  }
  const double asDouble = store->GetDouble("Value");
  const float asFloat = store->GetFloat("Value");
  if (store->GetBool("Value") != (store->Get("Value") == "1")) __builtin_trap();
  // A whole number within range reads the same both ways.
  if (std::isfinite(asDouble) && std::fabs(asDouble) < 1e9 && asDouble == std::floor(asDouble) &&
      read == Velmar::KvRead::kFound && static_cast<double>(asInt) != asDouble) {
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

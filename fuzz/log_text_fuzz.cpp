// The log's quoting over arbitrary bytes: what it gives is always valid UTF-8
// with no control that splits a line or commands a terminal (checked by a
// decoder of the tests' own, not the one the quoting uses), and a clean text
// comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/log.h"
#include "tests/support/log_text_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string quoted = Velmar::QuoteControls(text);
  if (!Velmar::test::LogTextFault(quoted).empty() || quoted.find('\n') != std::string::npos) std::abort();
  const bool clean = Velmar::test::LogTextFault(text).empty() && text.find('\n') == std::string_view::npos;
  if (clean && quoted != text) std::abort();
  // Nothing is lost: each byte in gives at least one byte out.
  if (quoted.size() < size) std::abort();
  return 0;
}

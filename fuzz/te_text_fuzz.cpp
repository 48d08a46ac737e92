// Fills a TE format with values: the format and the values come from the
// conversion texts of the presentation library and of cells, so any of them
// may be hostile. Input: the format, then each value, separated by zero
// bytes. The text must stay bounded: no conversion adds more than 31
// characters beyond the values it copies.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "chart/feature_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t end = input.find('\0');
  const std::string_view format = input.substr(0, end);
  std::vector<std::string> values;
  size_t copied = 0;
  for (size_t at = end; at != std::string_view::npos && at < input.size();) {
    const size_t next = input.find('\0', at + 1);
    values.emplace_back(input.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1));
    copied += values.back().size();
    at = next;
  }
  std::string out;
  Velmar::FormatTeText(format, values, out);
  size_t conversions = 0;
  for (char c : format) conversions += c == '%';
  if (out.size() > format.size() + copied + 31 * conversions) std::abort();
  return 0;
}

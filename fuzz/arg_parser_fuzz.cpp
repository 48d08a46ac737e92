// The command-line reader over arbitrary words (the input split at zero bytes):
// every outcome is run, help or one error line, and a number it accepts is
// always within its range.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/arg_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> words;
  for (size_t start = 0; start <= input.size();) {
    const size_t end = std::min(input.find('\0', start), input.size());
    words.push_back(input.substr(start, end - start));
    start = end + 1;
  }

  bool flag = false;
  std::string text, first;
  int64_t count = 5;
  double sizeMm = 0.5;
  int64_t position = 0;
  Velmar::ArgParser parser("fuzz", "usage: fuzz\n");
  parser.AddFlag("--flag", &flag);
  parser.AddText("--text", &text);
  parser.AddInteger("--count", &count, -3, 1000);
  parser.AddReal("--size", &sizeMm, 0.01, 10);
  parser.AddPositional("<first>", &first);
  parser.AddPositionalInteger("N", &position, 1, 99);
  const Velmar::ArgParser::Outcome outcome = parser.Parse(words);
  if (outcome == Velmar::ArgParser::Outcome::kError) {
    if (parser.error().empty() || parser.error().find('\n') != std::string::npos) std::abort();
  }
  if (count < -3 || count > 1000 || !(sizeMm >= 0.01 && sizeMm <= 10)) std::abort();
  if (outcome == Velmar::ArgParser::Outcome::kRun && (position < 1 || position > 99)) std::abort();
  return 0;
}

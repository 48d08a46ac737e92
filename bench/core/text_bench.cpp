/*
 * Measures text conversion from UTF-8 to UTF-16 and back on one mixed string, built before timing
 * starts. The way back takes its input from ToWide.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "core/text_util.h"

namespace {

// About 4 KB of the mixed ASCII and Chinese text that labels and messages hold.
std::string MixedText() {
  std::string text;
  // Whole phrases are added, so the text may end a little over 4096 bytes but never in the middle
  // of a character.
  while (text.size() < 4096) {
    text += "Route 航线 WP12 距离 1.25nm 方位 123.4\xC2\xB0 船位服务已暂停; ETA 12:30 ";
  }
  return text;
}

void BM_Utf8ToUtf16(benchmark::State& state) {
  const std::string text = MixedText();
  for (auto _ : state) {
    std::u16string wide = Velmar::ToWide(text);
    benchmark::DoNotOptimize(wide.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToUtf16);

void BM_Utf16ToUtf8(benchmark::State& state) {
  const std::string text = MixedText();
  const std::u16string wide = Velmar::ToWide(text);
  for (auto _ : state) {
    std::string narrow = Velmar::ToNarrow(wide);
    benchmark::DoNotOptimize(narrow.data());
  }
  // Counts UTF-8 bytes here too, not the UTF-16 input, so the two directions' rates compare
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf16ToUtf8);

}  // namespace

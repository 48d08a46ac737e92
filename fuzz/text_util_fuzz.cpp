// Text helpers over arbitrary bytes: the conversions must either fail cleanly
// or round-trip, and no helper may read outside its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_util.h"

// Both conversion directions are compared with their input only when they give a non-empty result,
// so an empty one passes as a refusal. The remaining helpers mostly just run, leaving stray reads
// to the memory checker.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::u16string wide = Velmar::ToWide(text);
  if (!wide.empty()) {
    const std::string back = Velmar::ToNarrow(wide);
    // Valid input round-trips up to its first zero byte.
    if (back != text.substr(0, text.find('\0'))) std::abort();
  }
  // An odd last byte is dropped: five bytes give two units.
  std::u16string rawWide(size / 2, u'\0');
  if (!rawWide.empty()) std::memcpy(rawWide.data(), data, rawWide.size() * 2);
  const std::string narrow = Velmar::ToNarrow(rawWide);
  if (!narrow.empty() && Velmar::ToWide(narrow) != rawWide.substr(0, rawWide.find(u'\0'))) {
    std::abort();
  }

  // Starts at every offset, so sequences are also entered midway and cut short by the end.
  for (size_t i = 0; i < size; ++i) {
    const int32_t n = Velmar::Utf8SequenceLength(data + i, static_cast<int32_t>(size - i));
    if (n > static_cast<int32_t>(size - i) || n < -6) std::abort();
  }

  std::vector<std::string> pieces;
  // The first 0 to 3 bytes serve as separator. With first byte 7 and size 2, cut is 3 and the
  // split is skipped, since substr(3) would throw.
  const size_t cut = size > 0 ? data[0] % 4 : 0;
  if (cut <= size) {
    Velmar::SplitBySeparator(text.substr(cut), pieces, text.substr(0, cut), (size & 1) != 0);
  }
  std::vector<uint8_t> bytes;
  Velmar::HexDecode(text, bytes);
  std::string hex;
  Velmar::HexEncode(bytes.data(), bytes.size(), hex);
  (void)Velmar::IsNumber(text);
  (void)Velmar::IsNumericText(wide);
  (void)Velmar::FileStem(text);
  uint32_t seed = 0;
  Velmar::HashCombineString(seed, text);
  return 0;
}

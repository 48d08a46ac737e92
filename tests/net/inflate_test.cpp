#include "net/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace Velmar {
namespace {

// Compresses with zlib: windowBits 31 gives gzip, 15 a zlib stream.
std::vector<uint8_t> Deflate(const std::string& text, int windowBits) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&zs, text.size()) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string Text(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += std::to_string(i * 7919 % 1000) + ",";
  s.resize(n);
  return s;
}

TEST(Inflate, GzipRoundTripGrowsTheOutput) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{1024}, size_t{1025}, size_t{300000}}) {
    const std::string text = Text(size);
    const std::vector<uint8_t> gz = Deflate(text, 31);
    std::vector<uint8_t> out;
    const uint32_t n = Inflate(gz.data(), gz.size(), out);
    if (size == 0) {
      EXPECT_EQ(n, 0u);  // nothing valid to count
      EXPECT_EQ(out.size(), 1024u);
      continue;
    }
    ASSERT_EQ(n, size);
    EXPECT_GE(out.size(), size);
    EXPECT_EQ(out.size() % 1024, 0u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + n), text);
  }
}

TEST(Inflate, WritesFromTheStartOfAGivenArray) {
  const std::vector<uint8_t> gz = Deflate("abc", 31);
  std::vector<uint8_t> out(4, 'x');
  ASSERT_EQ(Inflate(gz.data(), gz.size(), out), 3u);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcx");
}

// A result that fills the bound is taken; one a byte longer is not, and the
// output never grows far beyond the bound however much more would come, even
// into an array that is already longer.
TEST(Inflate, AResultOverTheBoundIsRefused) {
  const std::string text = Text(5000);
  const std::vector<uint8_t> gz = Deflate(text, 31);
  std::vector<uint8_t> out;
  ASSERT_EQ(Inflate(gz.data(), gz.size(), out, 5000), 5000u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 5000), text);
  EXPECT_EQ(Inflate(gz.data(), gz.size(), out, 4999), 0u);
  std::vector<uint8_t> fresh;
  EXPECT_EQ(Inflate(gz.data(), gz.size(), fresh, 100), 0u);
  EXPECT_LE(fresh.size(), 1024u);
  const std::vector<uint8_t> bomb = Deflate(std::string(size_t{8} << 20, '\0'), 31);
  std::vector<uint8_t> big(8192);
  EXPECT_EQ(Inflate(bomb.data(), bomb.size(), big, 1000), 0u);
  EXPECT_EQ(big.size(), 8192u);
}

TEST(Inflate, RefusesZlibTruncatedAndDamagedInput) {
  const std::string text = Text(5000);
  std::vector<uint8_t> out;
  const std::vector<uint8_t> zlibStream = Deflate(text, 15);
  EXPECT_EQ(Inflate(zlibStream.data(), zlibStream.size(), out), 0u);
  std::vector<uint8_t> gz = Deflate(text, 31);
  EXPECT_EQ(Inflate(gz.data(), gz.size() / 2, out), 0u);
  gz[gz.size() - 6] ^= 0xFF;  // breaks the CRC
  EXPECT_EQ(Inflate(gz.data(), gz.size(), out), 0u);
  EXPECT_EQ(Inflate(nullptr, 0, out), 0u);
}

}  // namespace
}  // namespace Velmar

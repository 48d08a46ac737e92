#include "net/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Velmar {
namespace {

constexpr size_t kBound = 1u << 20;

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
    const uint32_t n = Inflate(gz.data(), gz.size(), out, kBound);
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
  ASSERT_EQ(Inflate(gz.data(), gz.size(), out, kBound), 3u);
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
  std::vector<uint8_t> bounded;
  EXPECT_EQ(Inflate(bomb.data(), bomb.size(), bounded, 100000), 0u);
  EXPECT_LE(bounded.capacity(), 100000u + 2048u) << "its room never doubles past the bound";
}

// The streaming inflater hands the same bytes to its sink however its input
// is cut, keeps none of them (a bomb costs only what the sink keeps), tells
// a stream's end and the bytes after it, and refuses damage, a stream cut
// short and the other wrapper.
TEST(StreamInflater, InflatesPieceByPieceIntoTheSink) {
  const std::string text = Text(300000);
  const std::vector<uint8_t> gz = Deflate(text, 31);
  const std::vector<uint8_t> zlibStream = Deflate(text, 15);
  for (size_t step : {size_t{1}, size_t{7}, size_t{4096}, gz.size()}) {
    SCOPED_TRACE(step);
    StreamInflater inflater(StreamInflater::Wrapper::kGzip);
    ASSERT_TRUE(inflater.Begin());
    std::string out;
    size_t largest = 0;
    for (size_t at = 0; at < gz.size(); at += step) {
      ASSERT_TRUE(inflater.Feed(gz.data() + at, std::min(step, gz.size() - at), [&](const uint8_t* d, size_t n) {
        out.append(reinterpret_cast<const char*>(d), n);
        largest = std::max(largest, n);
        return true;
      }));
    }
    EXPECT_TRUE(inflater.ended());
    EXPECT_EQ(out, text);
    EXPECT_EQ(inflater.total(), text.size());
    EXPECT_LE(largest, StreamInflater::kPieceBytes);
  }
  const auto keep = [](const uint8_t*, size_t) { return true; };
  StreamInflater either(StreamInflater::Wrapper::kZlibOrGzip);
  ASSERT_TRUE(either.Begin());
  EXPECT_TRUE(either.Feed(zlibStream.data(), zlibStream.size(), keep));
  EXPECT_TRUE(either.ended());
  std::vector<uint8_t> extra = gz;
  extra.insert(extra.end(), {'x', 'y', 'z'});
  StreamInflater gzipOnly(StreamInflater::Wrapper::kGzip);
  ASSERT_TRUE(gzipOnly.Begin());
  EXPECT_TRUE(gzipOnly.Feed(extra.data(), extra.size(), keep));
  EXPECT_EQ(gzipOnly.trailingBytes(), 3u);
  ASSERT_TRUE(gzipOnly.Begin());
  EXPECT_FALSE(gzipOnly.Feed(zlibStream.data(), zlibStream.size(), keep)) << "not gzip";
  ASSERT_TRUE(gzipOnly.Begin());
  EXPECT_TRUE(gzipOnly.Feed(gz.data(), gz.size() / 2, keep));
  EXPECT_FALSE(gzipOnly.ended()) << "cut short";
  std::vector<uint8_t> damaged = gz;
  damaged[damaged.size() - 6] ^= 0xFF;  // breaks the CRC
  ASSERT_TRUE(gzipOnly.Begin());
  EXPECT_FALSE(gzipOnly.Feed(damaged.data(), damaged.size(), keep));
  // A bomb: 64 MiB of zeros, stopped by its sink at 1 MiB.
  const std::vector<uint8_t> bomb = Deflate(std::string(size_t{64} << 20, '\0'), 31);
  ASSERT_TRUE(gzipOnly.Begin());
  uint64_t taken = 0;
  EXPECT_FALSE(gzipOnly.Feed(bomb.data(), bomb.size(), [&taken](const uint8_t*, size_t n) {
    taken += n;
    return taken < (1u << 20);
  }));
  EXPECT_LT(taken, (1u << 20) + StreamInflater::kPieceBytes);
}

TEST(Inflate, RefusesZlibTruncatedAndDamagedInput) {
  const std::string text = Text(5000);
  std::vector<uint8_t> out;
  const std::vector<uint8_t> zlibStream = Deflate(text, 15);
  EXPECT_EQ(Inflate(zlibStream.data(), zlibStream.size(), out, kBound), 0u);
  std::vector<uint8_t> gz = Deflate(text, 31);
  EXPECT_EQ(Inflate(gz.data(), gz.size() / 2, out, kBound), 0u);
  gz[gz.size() - 6] ^= 0xFF;  // breaks the CRC
  EXPECT_EQ(Inflate(gz.data(), gz.size(), out, kBound), 0u);
  EXPECT_EQ(Inflate(nullptr, 0, out, kBound), 0u);
}

}  // namespace
}  // namespace Velmar

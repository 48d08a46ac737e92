// The sensor input path runs for every byte the positioning device sends; it
// must not touch the heap once its buffer has grown to the read size. This
// file replaces the global allocation functions to count calls while a test
// asks for it.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "nav/ais_decoder.h"
#include "nav/nmea_parser.h"
#include "nav/sentence_buffer.h"
#include "tests/support/nav_sentences.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};

void* Allocate(size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}

// Kept out of line so that the compiler does not pair an inlined free() with
// the new-expression it sees and warn of a mismatch.
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace Velmar {
namespace {

// Counts heap allocations for its lifetime.
class AllocationCounter {
 public:
  AllocationCounter() {
    g_allocations = 0;
    g_counting = true;
  }
  ~AllocationCounter() { g_counting = false; }
  size_t count() const { return g_allocations.load(); }
};

TEST(InputAllocationTest, ScanningAndDecodingDoNotAllocate) {
  std::string log;
  for (const char* s : {
           "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
           "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
           "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48",
           "$HEHDT,199.1,T*2F",
           "$HEROT,-15.5,A*37",
           "!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A",
           "!AIVDM,2,1,1,A,55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8,0*1C",
           "!AIVDM,2,2,1,A,88888888880,2*25",
           "!AIVDM,1,1,,A,B52K>;h00Fc>jpUlNV@ikwpUoP06,0*4C",
           "!AIVDM,1,1,,B,C5N3SRgPEnJGEBT>NhWAwwo862PaLELTBJ:V00000000S0D:R220,0*0B",
           "!AIVDM,2,1,5,B,E1mg=5J1T4W0h97aRh6ba84<h2d;W:Te=eLvH50```q,0*46",
           "!AIVDM,2,2,5,B,:D44QDlp0C1DU00,2*36",
           "!AIVDM,1,1,,A,H42O55i18tMET00000000000000,2*6D",
           "!AIVDM,1,1,,A,H42O55lti4hhhilD3nink000?050,0*40",
           "!AIVDM,1,1,,B,KC5E2b@U19PFdLbMuc5=ROv62<7m,0*16",
       }) {
    log += s;
    log += "\r\n";
  }
  log += "!VELMARD\x03";
  log.push_back('\0');
  log += "abc\r\nUR12345678K";  // 8-bit sum of the ten bytes

  AisDecoder ais;
  NmeaParser nmea;
  int decoded = 0;
  SentenceBuffer buffer([&](std::string_view frame) {
    if (ais.Decode(frame) != AisDecoder::kNone || nmea.Parse(frame) != NmeaParser::kNone) ++decoded;
  });
  const size_t chunk = 64;
  auto feed = [&] {
    for (size_t i = 0; i < log.size(); i += chunk) buffer.Append(std::string_view(log).substr(i, chunk));
  };
  feed();  // the buffer grows to its working size here
  const int perPass = decoded;
  ASSERT_EQ(perPass, 14);  // every sentence but the first type 21 fragment

  AllocationCounter counter;
  for (int pass = 0; pass < 20; ++pass) feed();
  EXPECT_EQ(counter.count(), 0u);
  EXPECT_EQ(decoded, perPass * 21);
}

}  // namespace
}  // namespace Velmar

// Throughput of the sensor input path on a busy port: the own ship's NMEA
// sentences once a second plus several hundred AIS targets, with the device's
// proprietary and binary frames in between. Every figure is for one thread,
// that is per core.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "nav/ais_decoder.h"
#include "nav/input_dispatcher.h"
#include "nav/nmea_parser.h"
#include "nav/sentence_buffer.h"
#include "nav/target_registry.h"
#include "tests/support/nav_sentences.h"

namespace {

using Velmar::test::AisPayload;
using Velmar::test::AisSentence;
using Velmar::test::WithChecksum;

// Builds a synthetic log of a busy port and measures how fast it is cut into frames, decoded and
// dispatched. BusyPortLog makes the text once from a fixed seed, and Log keeps it for all
// benchmarks. The scanning benchmarks push that text through a SentenceBuffer in chunks, while the
// decoding and dispatching ones start from frames cut beforehand by Frames, so cutting is not in
// their time. Comparing the figures shows what each stage adds.
constexpr int kSeconds = 300;
constexpr int kClassATargets = 350;
constexpr int kClassBTargets = 120;
constexpr int kAtoNs = 30;

// A simulated vessel whose position is moved on at each of its reports, so the log shows steady
// tracks.
struct Vessel {
  uint32_t mmsi;
  double latMin, lonMin;  // minutes of arc
  double sogKn, cogDeg;
  int period;  // seconds between position reports
};

// "ddmm.mmmm" or "dddmm.mmmm" with its hemisphere.
std::string DegreesMinutes(double minutes, int degreeDigits, char plus, char minus) {
  const double a = std::fabs(minutes);
  // The sign is taken off first and comes back as the hemisphere letter. 1890.5 minutes with two
  // degree digits gives 31 degrees and 30.5 minutes, written "3130.5000,N"; the width of 7 keeps
  // the leading zero of minutes below 10.
  const int degrees = static_cast<int>(a / 60);
  char text[32];
  std::snprintf(text, sizeof text, "%0*d%07.4f,%c", degreeDigits, degrees, a - degrees * 60.0,
                minutes < 0 ? minus : plus);
  return text;
}

std::string OwnShipSentences(int second, double latMin, double lonMin) {
  const std::string time = std::to_string(100000 + second);
  const std::string pos = DegreesMinutes(latMin, 2, 'N', 'S') + "," + DegreesMinutes(lonMin, 3, 'E', 'W');
  std::string out;
  out += WithChecksum('$', "GPRMC," + time + ",A," + pos + ",8.4,92.5,110624,,,A") + "\r\n";
  out += WithChecksum('$', "GPGGA," + time + "," + pos + ",1,11,0.8,12.0,M,30.1,M,,") + "\r\n";
  out += WithChecksum('$', "GPVTG,92.5,T,95.0,M,8.4,N,15.6,K,A") + "\r\n";
  out += WithChecksum('$', "HEHDT,93.1,T") + "\r\n";
  out += WithChecksum('$', "HEROT,-2.4,A") + "\r\n";
  return out;
}

std::string Type5Sentences(const Vessel& v, char sequenceId) {
  // The fields add up to 424 bits, so a change in one width shifts all later fields.
  AisPayload p;
  p.U(5, 6).U(0, 2).U(v.mmsi, 30).U(0, 2).U(9000000 + v.mmsi % 999999, 30).Text("CALL", 7).Text("VESSEL NAME", 20);
  p.U(70, 8).U(150, 9).U(30, 9).U(12, 6).U(12, 6).U(1, 4).U(6, 4).U(12, 5).U(8, 5).U(30, 6).U(95, 8);
  p.Text("PORT OF DESTINATION", 20).U(0, 1).U(0, 1);
  int fill1 = 0;
  int fill2 = 0;
  // 424 bits are split into 360 and 64. The first part fills 60 six-bit characters exactly; the
  // second needs 11 characters and leaves 2 fill bits. Both sentences carry the same sequence id,
  // by which a receiver joins them.
  const std::string a = p.Slice(0, 360).Armoured(fill1);
  const std::string b = p.Slice(360, p.bitCount() - 360).Armoured(fill2);
  return AisSentence(a, fill1, 2, 1, sequenceId) + "\r\n" + AisSentence(b, fill2, 2, 2, sequenceId) + "\r\n";
}

std::string BusyPortLog() {
  // The fixed seed makes the log the same on every run, so figures can be compared.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Vessel> vessels;
  for (int i = 0; i < kClassATargets + kClassBTargets; ++i) {
    const bool classA = i < kClassATargets;
    // Class A vessels come first, and later loops tell the class by index alone. Class A reports
    // every 2 to 10 seconds, class B every 30. The braces guarantee that the random draws happen
    // from left to right, which a call's arguments would not.
    vessels.push_back({static_cast<uint32_t>(412000000 + i), 31 * 60 + 60 * unit(rng), 121 * 60 + 60 * unit(rng),
                       classA ? 14 * unit(rng) : 8 * unit(rng), 360 * unit(rng),
                       classA ? 2 + static_cast<int>(rng() % 9) : 30});
  }
  std::string log;
  char sequenceId = '0';
  for (int second = 0; second < kSeconds; ++second) {
    log += OwnShipSentences(second, 31 * 60 + 30 + second * 0.0023, 121 * 60 + 30 + second * 0.0021);
    for (size_t i = 0; i < vessels.size(); ++i) {
      Vessel& v = vessels[i];
      const bool classA = i < static_cast<size_t>(kClassATargets);
      // Adding the index spreads the reports over time: vessel 3 with a period of 5 reports in
      // seconds 2, 7, 12 and so on.
      if ((second + static_cast<int>(i)) % v.period != 0) continue;
      // Knots times seconds over 3600 gives nautical miles, and one mile is a minute of latitude:
      // 12 knots for 10 seconds due north adds 0.0333.
      v.latMin += v.sogKn * v.period / 3600.0 * std::cos(v.cogDeg * Velmar::kDegToRad);
      v.lonMin += v.sogKn * v.period / 3600.0 * std::sin(v.cogDeg * Velmar::kDegToRad);
      // AIS positions count ten-thousandths of a minute, so 1890.5 minutes becomes 18905000.
      const auto lat = static_cast<int32_t>(v.latMin * 10000);
      const auto lon = static_cast<int32_t>(v.lonMin * 10000);
      if (classA) {
        // The random value is cast to int before 10 is taken off; in unsigned arithmetic, results
        // below zero would wrap to huge numbers.
        log += AisSentence(Velmar::test::PositionPayload(
            v.mmsi, static_cast<int>(rng() % 21) - 10, static_cast<uint32_t>(v.sogKn * 10), lon, lat,
            static_cast<uint32_t>(v.cogDeg * 10), static_cast<uint32_t>(v.cogDeg), 1 + static_cast<int>(i % 3)));
      } else {
        AisPayload p;
        p.U(18, 6).U(0, 2).U(v.mmsi, 30).U(0, 8).U(static_cast<uint32_t>(v.sogKn * 10), 10).U(0, 1).S(lon, 28);
        // The closing zeros bring the message to 168 bits.
        p.S(lat, 27).U(static_cast<uint32_t>(v.cogDeg * 10), 12).U(511, 9).U(second % 60, 6).Zeros(29);
        log += AisSentence(p);
      }
      log += "\r\n";
    }
    // Static data: each vessel once every six minutes, spread over the run.
    for (size_t i = second % 360; i < vessels.size(); i += 360) {
      // In second 5 this loop visits vessel 5, which is class A, and vessel 365, which is class B.
      if (i < static_cast<size_t>(kClassATargets)) {
        // Ids run from '1' to '9', then '0', so consecutive two-part messages differ and their
        // halves cannot be mixed up.
        sequenceId = sequenceId == '9' ? '0' : static_cast<char>(sequenceId + 1);
        log += Type5Sentences(vessels[i], sequenceId);
      } else {
        // Class B static data goes out as two complete messages, told apart by the part number 0
        // or 1 after the vessel's number, and not as one message split over two sentences.
        AisPayload a;
        a.U(24, 6).U(0, 2).U(vessels[i].mmsi, 30).U(0, 2).Text("SMALL CRAFT", 20);
        AisPayload b;
        b.U(24, 6).U(0, 2).U(vessels[i].mmsi, 30).U(1, 2).U(37, 8).Text("VENDOR", 7).Text("CS", 7).U(6, 9);
        b.U(4, 9).U(2, 6).U(1, 6).Zeros(6);
        log += AisSentence(a) + "\r\n" + AisSentence(b) + "\r\n";
      }
    }
    // True in the first three seconds of each ten, which makes 90 of these messages over the 300
    // seconds.
    if (second % 10 < kAtoNs / 10) {
      AisPayload p;
      p.U(21, 6).U(0, 2).U(992000000 + second, 30).U(14, 5).Text("FAIRWAY BUOY", 20).U(1, 1).S(72600000, 28);
      p.S(18600000, 27).U(1, 9).U(1, 9).U(1, 6).U(1, 6).U(7, 4).U(second % 60, 6).U(0, 1).Zeros(8).U(0, 3).U(0, 1);
      log += AisSentence(p) + "\r\n";
    }
    if (second % 10 == 0) {
      log += "!VELMARS";
      log.push_back(6);
      // The zero byte is pushed separately because a string literal appended as a C string would
      // end at it.
      log.push_back(0);
      log += "status\r\n";
      std::string binary = "UR\x01\x02\x03\x04\x05\x06\x07\x08";
      unsigned sum = 0;
      // The checksum is the low byte of the sum of all bytes so far: 85 + 82 + 36 = 203. Reading
      // them as unsigned char keeps bytes above 127 from counting as negative. No line end follows
      // this frame, so the scanner cannot rely on one.
      for (unsigned char c : binary) sum += c;
      binary.push_back(static_cast<char>(sum & 0xFF));
      log += binary;
    }
  }
  return log;
}

const std::string& Log() {
  static const std::string log = BusyPortLog();
  return log;
}

std::vector<std::string> Frames() {
  std::vector<std::string> frames;
  // The frames are copied into strings because a view is not the owner of its bytes and the buffer
  // goes away when this function returns.
  Velmar::SentenceBuffer buffer([&](std::string_view f) { frames.emplace_back(f); });
  buffer.Append(Log());
  return frames;
}

// Frames cut per second, with the log arriving in reads of the given size.
void BM_ScanFrames(benchmark::State& state) {
  const std::string& log = Log();
  const size_t chunk = static_cast<size_t>(state.range(0));
  int64_t frames = 0;
  // The buffer lives across passes, so a frame cut by a read boundary is completed by the next
  // read. The log ends with a full line, which lets the next pass start cleanly.
  Velmar::SentenceBuffer buffer([&](std::string_view f) {
    benchmark::DoNotOptimize(f.data());
    ++frames;
  });
  for (auto _ : state) {
    for (size_t i = 0; i < log.size(); i += chunk) {
      // The last read is cut to what is left of the log.
      buffer.Append(reinterpret_cast<const uint8_t*>(log.data()) + i, std::min(chunk, log.size() - i));
    }
  }
  state.SetItemsProcessed(frames);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.size()));
  state.SetLabel("frames/s per core");
}
BENCHMARK(BM_ScanFrames)->Arg(16)->Arg(512)->Arg(8191);

// Sentences decoded per second: the AIS decoder first, the NMEA parser when it
// yields nothing, as the input dispatcher runs them.
void BM_DecodeSentences(benchmark::State& state) {
  const std::vector<std::string> frames = Frames();
  Velmar::AisDecoder ais;
  Velmar::NmeaParser nmea;
  int64_t decoded = 0;
  for (auto _ : state) {
    for (const std::string& f : frames) {
      // The || runs the NMEA parser just for frames from which the AIS decoder got nothing, and a
      // frame counts at most once.
      if (ais.Decode(f) != Velmar::AisDecoder::kNone || nmea.Parse(f) != Velmar::NmeaParser::kNone) ++decoded;
    }
  }
  benchmark::DoNotOptimize(decoded);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames.size()));
  state.counters["decoded_share"] =
      static_cast<double>(decoded) / static_cast<double>(state.iterations() * frames.size());
  state.SetLabel("sentences/s per core");
}
BENCHMARK(BM_DecodeSentences);

// The whole path from serial reads to decoded records.
void BM_ScanAndDecode(benchmark::State& state) {
  const std::string& log = Log();
  const size_t chunk = 512;
  Velmar::AisDecoder ais;
  Velmar::NmeaParser nmea;
  int64_t frames = 0;
  Velmar::SentenceBuffer buffer([&](std::string_view f) {
    ++frames;
    // Same order of decoders as in BM_DecodeSentences, but here inside the buffer's callback, so
    // cutting and decoding are timed together.
    if (ais.Decode(f) == Velmar::AisDecoder::kNone) benchmark::DoNotOptimize(nmea.Parse(f));
  });
  for (auto _ : state) {
    for (size_t i = 0; i < log.size(); i += chunk) {
      buffer.Append(reinterpret_cast<const uint8_t*>(log.data()) + i, std::min(chunk, log.size() - i));
    }
  }
  state.SetItemsProcessed(frames);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.size()));
  state.SetLabel("frames/s per core");
}
BENCHMARK(BM_ScanAndDecode);

// Frames dispatched per second into the live registry and own ship: decoding
// plus every update the state takes. Compare with BM_DecodeSentences for the
// share the state updates add. The registry is emptied between passes, so
// every pass creates its targets afresh as a starting receiver does.
void BM_DispatchFrames(benchmark::State& state) {
  const std::vector<std::string> frames = Frames();
  for (auto _ : state) {
    // Emptying the registry and resetting the decoders is kept out of the measured time. Pausing
    // has a cost of its own, so it is done once a pass and not for each frame.
    state.PauseTiming();
    Velmar::g_targetRegistry.Clear();
    Velmar::RestartInputDecoding();
    state.ResumeTiming();
    for (const std::string& f : frames) Velmar::DispatchFrame(f);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames.size()));
  state.SetLabel("frames/s per core");
}
BENCHMARK(BM_DispatchFrames);

}  // namespace

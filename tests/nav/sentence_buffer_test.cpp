#include "nav/sentence_buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "nav/frame_scanner.h"
#include "tests/support/nav_sentences.h"

namespace Velmar {
namespace {

using test::Binary;
using test::Bytes;
using test::Proprietary;
using test::WithChecksum;

// A buffer that records every frame it hands on.
struct Recorder {
  std::vector<std::string> frames;
  SentenceBuffer buffer{[this](std::string_view f) { frames.emplace_back(f); }};
};

std::vector<std::string> FeedInChunks(const std::string& log, size_t chunk) {
  Recorder r;
  for (size_t i = 0; i < log.size(); i += chunk) r.buffer.Append(std::string_view(log).substr(i, chunk));
  return r.frames;
}

const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
const std::string kVdm = "!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A";

// A port's traffic: own-ship sentences, AIS sentences (one message in two
// fragments), the device's proprietary and binary frames, sentences the
// scanner does not take, and stray bytes.
struct MixedLog {
  std::string bytes;
  std::vector<std::string> frames;

  void Frame(const std::string& frame, const std::string& after = "\r\n") {
    bytes += frame + after;
    frames.push_back(frame);
  }
  void Other(const std::string& text) { bytes += text; }
};

MixedLog PortLog() {
  MixedLog log;
  log.Other(Bytes("\xff\x00 noise U"));
  log.Frame(kRmc);
  log.Frame("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
  log.Frame(kVdm);
  log.Other("$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74\r\n");
  log.Frame("!AIVDM,2,1,1,A,55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8,0*1C");
  // A proprietary payload that looks like sentences is cut out whole.
  log.Frame(Proprietary('D', Bytes("\0$GPRMC,1*00\r\n!AIVDM,*11U")), "");
  log.Frame("!AIVDM,2,2,1,A,88888888880,2*25");
  log.Frame(Binary('R', Bytes("\x01\x00$GP*FF")), "");
  log.Frame(Binary('S', "!AIVDO,1"), "");
  log.Frame("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48");
  log.Other("UR12345678\n");  // a binary header with a wrong sum
  log.Frame(Proprietary('V', "v1.2"), "");
  log.Frame("$HEHDT,199.1,T*2F");
  log.Other("\r\n\r\n$PSRF,1,2*00\r\n");
  log.Frame("$HEROT,-15.5,A*37");
  log.Frame("!AIVDO,1,1,,B,B52K>;h00Fc>jpUlNV@ikwpUoP06,0*4C");
  log.Frame(Proprietary('S', ""), "");
  log.Frame("$GPRMC,093808.00,A,2741.6724,S,15309.1364,E,0.05,,121218,,,A*52");
  return log;
}

TEST(SentenceBufferTest, CutsEveryFrameOfAMixedLogWhole) {
  const MixedLog log = PortLog();
  Recorder r;
  r.buffer.Append(log.bytes);
  EXPECT_EQ(r.frames, log.frames);
  // Only the CR LF after the last sentence waits.
  EXPECT_EQ(r.buffer.size(), 2u);
}

TEST(SentenceBufferTest, LosesNoFrameWhereverTheReadsAreSplit) {
  const MixedLog log = PortLog();
  for (size_t chunk = 1; chunk <= log.bytes.size(); ++chunk) {
    ASSERT_EQ(FeedInChunks(log.bytes, chunk), log.frames) << "chunks of " << chunk << " bytes";
  }
}

TEST(SentenceBufferTest, KeepsASentenceStartLyingInTheLastBytesOfARead) {
  Recorder r;
  // No frame start in the tested part; the sentence begins in the last bytes.
  r.buffer.Append("other traffic 0123$GP");
  EXPECT_EQ(r.buffer.size(), 3u);
  r.buffer.Append(kRmc.substr(3) + "\r\n");
  EXPECT_EQ(r.frames, std::vector<std::string>{kRmc});

  // The same after a frame: a proprietary frame, then noise and an AIS start.
  Recorder q;
  q.buffer.Append(Proprietary('D', "x") + "noise!AIV");
  q.buffer.Append(kVdm.substr(4));
  EXPECT_EQ(q.frames, (std::vector<std::string>{Proprietary('D', "x"), kVdm}));
}

TEST(SentenceBufferTest, WaitsForShortInputAndUnfinishedSentences) {
  Recorder r;
  r.buffer.Append("$GPRMC,123");  // ten bytes are not scanned
  EXPECT_EQ(r.buffer.size(), 10u);
  EXPECT_TRUE(r.frames.empty());
  // An unfinished sentence waits for its tail while nothing ends it.
  r.buffer.Append(kRmc.substr(10, 30));
  r.buffer.Append("junk");
  EXPECT_EQ(r.buffer.size(), 44u);
  // The next sentence's start ends it; that one waits in turn.
  r.buffer.Append(kVdm.substr(0, 20));
  EXPECT_EQ(r.buffer.size(), 20u);
  EXPECT_TRUE(r.frames.empty());

  Recorder q;
  q.buffer.Append("xx" + kRmc.substr(0, 40));
  EXPECT_EQ(q.buffer.size(), 40u);  // the bytes before the start are gone
  q.buffer.Append(kRmc.substr(40) + "\r\n" + kVdm + "\r\n");
  EXPECT_EQ(q.frames, (std::vector<std::string>{kRmc, kVdm}));
}

// A sentence cut off anywhere, then its line end (or none) and a complete
// sentence: the complete one is always read, whole and alone, however the
// bytes arrive.
TEST(SentenceBufferTest, ASentenceCutAnywhereNeverHidesTheNext) {
  const std::string real[] = {
      "$GPRMC,120000.00,A,3858.2000,N,07628.2000,W,8.5,10.0,131226,,,A*7B",
      "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
      "$HEHDT,199.1,T*2F",
      kVdm,
      "!AIVDM,2,1,1,A,55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8,0*1C",
  };
  // A sentence may end within the ten bytes that are not scanned yet.
  const std::string shortest = "$HEHDT*2F";
  for (size_t chunk = 1; chunk <= 13; ++chunk) {
    EXPECT_EQ(FeedInChunks("\r\n" + shortest + "\r\n", chunk), std::vector<std::string>{shortest}) << chunk;
  }
  const std::string next[] = {kRmc, kVdm};
  for (const std::string& cut : real) {
    ASSERT_EQ(cut[0] == '$' ? WithChecksum('$', cut.substr(1, cut.size() - 4)) : cut, cut);
    for (size_t at = 0; at < cut.size(); ++at) {
      for (const char* lineEnd : {"\r\n", "\n", "\r", ""}) {
        for (const std::string& valid : next) {
          const std::string stream = cut.substr(0, at) + lineEnd + valid + "\r\n";
          for (size_t chunk : {size_t{1}, size_t{5}, stream.size()}) {
            ASSERT_EQ(FeedInChunks(stream, chunk), std::vector<std::string>{valid})
                << "cut after " << at << " bytes of " << cut << ", chunks of " << chunk;
          }
        }
      }
    }
  }
}

// The device's other frames are cut by their length and may hold any byte,
// line ends and sentence starts included: a cut-off sentence before them and
// line ends inside them change nothing.
TEST(SentenceBufferTest, CutOffSentencesLeaveBinaryAndProprietaryFramesWhole) {
  const std::string binary = Binary('R', "\r\n$GPRMC");
  const std::string binaryLf = Binary('S', Bytes("*4A\n\r\0\r\n"));
  const std::string proprietary = Proprietary('V', "\r\n$GPRMC,1*00\r\n");
  const std::string stream =
      "$GPRMC,120000.00,A,3858.20" + binary + "!AIVDM,1\r\n" + binaryLf + "$GPGGA,1\r\n" + proprietary + kRmc + "\r\n";
  for (size_t chunk : {size_t{1}, size_t{3}, stream.size()}) {
    EXPECT_EQ(FeedInChunks(stream, chunk), (std::vector<std::string>{binary, binaryLf, proprietary, kRmc}))
        << "chunks of " << chunk;
  }
}

TEST(SentenceBufferTest, GivesUpAStartWhoseTailWouldLieBeyondTheLongestFrame) {
  // A start whose tail would lie beyond the longest frame is dropped, and the
  // sentence that follows is found, however the bytes arrive.
  const std::string phantom = "$GPRMC," + std::string(kMaxFrameBytes, 'x') + "\r\n";
  for (size_t chunk : {size_t{1}, size_t{13}, size_t{4096}}) {
    EXPECT_EQ(FeedInChunks(phantom + kVdm + "\r\n", chunk), std::vector<std::string>{kVdm});
  }
  // Without a line end as well.
  const std::string endless = "$GPRMC," + std::string(kMaxFrameBytes, 'x');
  for (size_t chunk : {size_t{1}, size_t{13}, size_t{4096}}) {
    EXPECT_EQ(FeedInChunks(endless + kVdm + "\r\n", chunk), std::vector<std::string>{kVdm});
  }
}

TEST(SentenceBufferTest, ClearDropsWhatIsHeld) {
  Recorder r;
  r.buffer.Append(kRmc.substr(0, 30));
  r.buffer.Clear();
  EXPECT_EQ(r.buffer.size(), 0u);
  r.buffer.Append(kRmc.substr(30) + "\r\n" + kVdm + "\r\n");
  EXPECT_EQ(r.frames, std::vector<std::string>{kVdm});
}

// Random streams rich in frame-start bytes: whatever the split, the frames
// are those of the stream fed at once.
TEST(SentenceBufferTest, RandomStreamsGiveTheSameFramesForAnySplit) {
  std::mt19937 rng(20240611);
  const std::string pieces[] = {kRmc, kVdm,       "$GPVTG,",      "!AIVDO,",     "*4A", "*", "\r\n",   "U",  "UR",
                                "US", "!VELMARD", "!VELMARS\x03", "$HEROT,1,A*", "!",   "$", "VELMAR", "00", "\xff"};
  for (int round = 0; round < 300; ++round) {
    std::string stream;
    const int pieceCount = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < pieceCount; ++i) {
      if (rng() % 3 == 0) {
        stream.push_back(static_cast<char>(rng() % 256));
      } else {
        stream += pieces[rng() % std::size(pieces)];
      }
    }
    Recorder whole;
    whole.buffer.Append(stream);
    for (int split = 0; split < 4; ++split) {
      Recorder chunked;
      for (size_t i = 0; i < stream.size();) {
        const size_t n = 1 + rng() % 24;
        chunked.buffer.Append(std::string_view(stream).substr(i, n));
        i += n;
      }
      ASSERT_EQ(chunked.frames, whole.frames) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace Velmar

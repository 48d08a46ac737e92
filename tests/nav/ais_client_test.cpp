#include "nav/ais_client.h"

#include <gtest/gtest.h>
#include <lz4.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/mercator.h"
#include "core/varint.h"
#include "nav/input_dispatcher.h"
#include "nav/target_registry.h"
#include "net/net_manager.h"
#include "tests/support/fake_target_server.h"
#include "tests/support/log_lines.h"
#include "tests/support/misbehaving_link.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/net_thread_support.h"
#include "tests/support/own_ship_fixture.h"

namespace Velmar {
namespace {

using Bytes = std::vector<uint8_t>;

void Le(Bytes& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Text(Bytes& out, std::string_view s) {
  out.push_back(static_cast<uint8_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

Bytes Frame(uint16_t type, const Bytes& payload) {
  Bytes f;
  Le(f, payload.size(), 4);
  Le(f, type, 2);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// A ship record as the server writes it: a position (kind 1) unless lon is
// INT_MAX, a static part with a name.
void ShipRecord(Bytes& out, bool shortAge, int64_t ageS, int32_t lon, int32_t lat, std::string_view name) {
  const bool position = lon != kUnknownMicroDeg;
  out.push_back(position ? 1 : 0);
  if (position) {
    Le(out, static_cast<uint64_t>(ageS), shortAge ? 2 : 8);
    Le(out, static_cast<uint32_t>(lon), 4);
    Le(out, static_cast<uint32_t>(lat), 4);
    out.push_back(0);
    Le(out, 5000, 2);  // SOG mm/s
    Le(out, 9000, 2);  // COG
    Le(out, 9100, 2);  // heading
    Le(out, 0, 2);     // ROT
    out.push_back(1);  // accuracy
    out.push_back(0);  // under way
  }
  out.push_back(1);  // static part
  for (int i = 0; i < 4; ++i) Le(out, 100 + i, 2);
  Text(out, "CALL");
  Text(out, name);
  out.push_back(70);
  out.push_back(1);
  out.push_back(0);  // no voyage part
}

void AtonRecord(Bytes& out, int32_t lon, int32_t lat, std::string_view name) {
  out.push_back(1);
  Le(out, 3, 2);
  out.push_back(9);
  out.push_back(1);
  Le(out, static_cast<uint32_t>(lat), 4);
  Le(out, static_cast<uint32_t>(lon), 4);
  for (int i = 0; i < 4; ++i) Le(out, 0, 2);
  for (int i = 0; i < 4; ++i) out.push_back(0);
  Text(out, name);
}

// The start of a full reply's block: its version and how many ships and
// aids to navigation follow.
Bytes FullBlockHead(uint64_t version, uint32_t ships, uint32_t atons) {
  Bytes block;
  Le(block, version, 8);
  Le(block, ships, 4);
  Le(block, atons, 4);
  return block;
}

// A type 3 payload: the raw size and the LZ4 block of `block`.
Bytes FullReplyPayload(const Bytes& block, int sizeAdjust = 0) {
  std::vector<char> packed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(block.size()))));
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(block.data()), packed.data(),
                                     static_cast<int>(block.size()), static_cast<int>(packed.size()));
  Bytes p;
  Le(p, block.size() + sizeAdjust, 4);
  p.insert(p.end(), packed.begin(), packed.begin() + n);
  return p;
}

// Cell key of whole degrees.
CellKey Cell(int lonDeg, int latDeg) { return CellKeyOf(lonDeg * 1000000, latDeg * 1000000); }

// The view rectangle of a longitude/latitude box.
void ViewOf(double lon0, double lat0, double lon1, double lat1, double rect[4]) {
  const Mercator m = Mercator::Wgs84();
  m.Forward(lon0, lat0, rect[0], rect[1]);
  m.Forward(lon1, lat1, rect[2], rect[3]);
}

// A client whose requests are kept instead of sent.
class CapturingClient : public AISClient {
 public:
  std::vector<Bytes> sent;
  int breaks = 0;
  int proofs = 0;
  void Feed(const Bytes& b) { OnData(b.data(), b.size()); }
  // The type of each request sent since the last call.
  std::vector<int> TakeTypes() {
    std::vector<int> types;
    for (const Bytes& f : sent) types.push_back(f[4] | f[5] << 8);
    sent.clear();
    return types;
  }

 protected:
  bool SendFrame(const std::vector<uint8_t>& frame) override {
    sent.push_back(frame);
    return true;
  }
  void BreakConnection() override { ++breaks; }
  void LinkProven() override { ++proofs; }
};

class AISClientTest : public test::OwnShipTest {
 protected:
  void View(double scale, double lon0, double lat0, double lon1, double lat1) {
    double rect[4];
    ViewOf(lon0, lat0, lon1, lat1, rect);
    client_.UpdateView(scale, rect);
  }
  void Pick(uint32_t mmsi) {
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.pickedMmsi = mmsi;
  }
  // An empty reply of a type nobody asks for: ends whatever was outstanding.
  void Ack() { client_.Feed(Frame(77, {})); }

  CapturingClient client_;
};

TEST_F(AISClientTest, AnAreaRequestWithoutCellsIsTheRangeAndAZeroGroupCount) {
  View(100000, 10.3, 53.2, 12.7, 55.6);
  client_.Tick();
  ASSERT_EQ(1u, client_.sent.size());
  const Bytes want = {9, 0, 0, 0, 3, 0, 11, 0, 54, 0, 11, 0, 54, 0, 0};
  EXPECT_EQ(want, client_.sent[0]);
  EXPECT_EQ(AISClient::kFullArea, client_.busy());
}

TEST_F(AISClientTest, AreaBodyGroupsInnerCellsByVersionAndSaturatesLargeSteps) {
  const uint64_t far = 7 + (uint64_t{1} << 33);
  const std::unordered_map<CellKey, uint64_t> cells = {
      {Cell(12, 51), 5},   {Cell(11, 51), 5}, {Cell(11, 52), 7},
      {Cell(13, 53), far}, {Cell(10, 51), 1},  // edge cell: asked whole
      {Cell(20, 60), 1},                       // outside the view
      {Cell(-11, 52), 3},                      // west of the view: its key's low half is large
  };
  double rect[4];
  ViewOf(10.5, 50.5, 15.5, 55.5, rect);
  Bytes body;
  AISClient::AppendAreaBody(rect, cells, body);
  Bytes want = {11, 0, 51, 0, 14, 0, 54, 0, 3};
  Le(want, 5, 8);
  std::vector<uint8_t> v;
  auto put = [&](uint64_t x) {
    v.clear();
    WriteVarint(v, x);
    want.insert(want.end(), v.begin(), v.end());
  };
  put(0), put(2), put(Cell(11, 51)), put(Cell(12, 51) - Cell(11, 51));
  put(2), put(1), put(Cell(11, 52));
  put(4294967295u), put(1), put(Cell(13, 53));
  EXPECT_EQ(want, body);
}

// The body's range is the inner cells: the minimum corner's cell plus one,
// the maximum corner's minus one, as signed 16-bit degrees.
TEST_F(AISClientTest, AreaBodyRangeIsTheCellsWhollyInsideTheView) {
  struct Case {
    double lon0, lat0, lon1, lat1;
    int16_t range[4];
  } cases[] = {
      {120.4, 29.6, 124.2, 33.9, {121, 30, 123, 32}},
      {-3.5, -10.5, -0.5, -5.5, {-3, -10, -2, -7}},
      {-0.5, -0.5, 0.5, 0.5, {0, 0, -1, -1}},  // no inner cell: an empty range
      {10.2, 53.2, 10.8, 53.8, {11, 54, 9, 52}},
  };
  for (const Case& c : cases) {
    double rect[4];
    ViewOf(c.lon0, c.lat0, c.lon1, c.lat1, rect);
    Bytes body;
    AISClient::AppendAreaBody(rect, {}, body);
    Bytes want;
    for (int16_t degree : c.range) Le(want, uint16_t(degree), 2);
    want.push_back(0);
    EXPECT_EQ(want, body) << c.lon0 << "," << c.lat0 << " " << c.lon1 << "," << c.lat1;
  }
}

TEST_F(AISClientTest, RequestIntervalsFollowTheScale) {
  struct Case {
    double scale;
    int type;
    int64_t intervalS;
  } cases[] = {
      {2000000, AISClient::kCompactArea, 30}, {100000, AISClient::kFullArea, 3}, {500000, AISClient::kFullArea, 15}};
  for (const Case& c : cases) {
    CapturingClient client;
    double rect[4];
    ViewOf(10, 50, 12, 52, rect);
    client.UpdateView(c.scale, rect);
    client.Tick();
    EXPECT_EQ(std::vector<int>{c.type}, client.TakeTypes()) << c.scale;
    client.Feed(Frame(c.type, {}));
    AdvanceS(c.intervalS);
    client.Tick();
    EXPECT_TRUE(client.TakeTypes().empty()) << c.scale;
    AdvanceS(1);
    client.Tick();
    EXPECT_EQ(std::vector<int>{c.type}, client.TakeTypes()) << c.scale;
  }
}

TEST_F(AISClientTest, NothingIsAskedBeforeAPaintAndAChangedViewAsksAtOnce) {
  client_.Tick();
  EXPECT_TRUE(client_.sent.empty());
  View(100000, 10, 50, 11, 51);
  client_.Tick();
  EXPECT_EQ(std::vector<int>{3}, client_.TakeTypes());
  Ack();
  EXPECT_TRUE(client_.TakeTypes().empty());
  View(100000, 10, 50, 11.5, 51);
  client_.Tick();
  EXPECT_EQ(std::vector<int>{3}, client_.TakeTypes());
}

TEST_F(AISClientTest, AreaAndFocusRequestsAlternate) {
  Pick(244000001);
  View(100000, 10, 50, 11, 51);
  client_.Tick();
  Bytes focusReply;
  Le(focusReply, 77, 8);
  Le(focusReply, kNoMmsi, 4);
  Ack();  // the area reply; its Tick sends the focus request
  client_.Feed(Frame(4, focusReply));
  AdvanceS(4);
  client_.Tick();
  Ack();
  ASSERT_EQ((std::vector<int>{3, 4, 3, 4}), client_.TakeTypes());
}

TEST_F(AISClientTest, AFocusRequestCarriesTheLastVersion) {
  Pick(244000001);
  View(100000, 10, 50, 11, 51);
  client_.Tick();
  Ack();
  ASSERT_EQ(2u, client_.sent.size());
  Bytes want = {12, 0, 0, 0, 4, 0};
  Le(want, 244000001, 4);
  Le(want, 0, 8);
  EXPECT_EQ(want, client_.sent[1]);
  Bytes reply;
  Le(reply, 91, 8);
  Le(reply, kNoMmsi, 4);
  client_.Feed(Frame(4, reply));
  client_.sent.clear();
  AdvanceS(4);
  client_.Tick();  // area
  Ack();           // then focus
  ASSERT_EQ(2u, client_.sent.size());
  EXPECT_EQ(91u, client_.sent[1][10]);
}

TEST_F(AISClientTest, SearchesGoFirstAndReportTheirStatus) {
  std::vector<int> statuses;
  client_.SetSearchCallback([&](int s) { statuses.push_back(s); });
  View(100000, 10, 50, 11, 51);
  client_.RequestSearch("ab c");
  client_.Tick();
  ASSERT_EQ(1u, client_.sent.size());
  const Bytes want = {10, 0, 0, 0, 1, 0, 1, 4, 'A', 'B', ' ', 'C', 50, 0, 0, 0};
  EXPECT_EQ(want, client_.sent[0]);

  Bytes reply;
  Le(reply, 2, 4);
  reply.push_back(1);
  Le(reply, 412000001, 4);
  Text(reply, "ABC STAR");
  Le(reply, 412000002, 4);
  Text(reply, "");
  const Bytes frame = Frame(1, reply);
  for (uint8_t b : frame) client_.Feed({b});  // a byte at a time: handled once, when whole
  const AISClient::SearchResults r = client_.GetSearchResults();
  EXPECT_EQ("AB C", r.text);
  EXPECT_EQ((std::vector<uint32_t>{412000001, 412000002}), r.ids);
  EXPECT_EQ((std::vector<std::string>{"ABC STAR", ""}), r.names);

  Ack();  // the area request that followed the reply
  client_.RequestSearch("x");
  client_.sent.clear();
  client_.Tick();
  ASSERT_EQ(std::vector<int>{1}, client_.TakeTypes());
  Ack();
  client_.RequestSearch("y");
  client_.TakeTypes();
  client_.Tick();
  client_.BeforeConnect();
  EXPECT_EQ((std::vector<int>{0, 1, 2}), statuses);
  EXPECT_EQ(AISClient::kGreeting, client_.busy());
  EXPECT_EQ((Bytes{0, 0, 0, 0, 100, 0}), client_.sent.back());
}

TEST_F(AISClientTest, CompactBatchesLandInTheRegistryAndTheOverviewCells) {
  Bytes p;
  Le(p, 9, 8);
  Le(p, 4, 4);
  auto entry = [&](uint32_t id, uint16_t value, int64_t dLon, int64_t dLat) {
    Le(p, id, 4);
    Le(p, value, 2);
    if (dLon >= 0) {
      WriteVarint(p, static_cast<uint64_t>(dLon));
      WriteVarint(p, static_cast<uint64_t>(dLat));
    }
  };
  entry(111, 5, 10500000, 50500000);    // +10.5, +50.5
  entry(222, 0x4000, 21000000, 0);      // lon -10.5, lat 50.5
  entry(0x80000000u | 333, 1, -1, -1);  // refresh of an unknown vessel
  entry(0x80000000u | 111, 2, -1, -1);  // refresh of the first
  client_.Feed(Frame(2, p));
  MutexLock lock(g_targetRegistry.mutex);
  const CompactTarget* a = g_targetRegistry.FindCompact(111);
  const CompactTarget* b = g_targetRegistry.FindCompact(222);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(nullptr, g_targetRegistry.FindCompact(333));
  EXPECT_EQ(10500000, a->lon);
  EXPECT_EQ(50500000, a->lat);
  EXPECT_EQ(Now() - 2, a->time);
  EXPECT_EQ(-10500000, b->lon);
  EXPECT_EQ(50500000, b->lat);
  EXPECT_EQ(9u, g_targetRegistry.overviewCells.at(Cell(10, 50)));
  EXPECT_EQ(9u, g_targetRegistry.overviewCells.at(Cell(-11, 50)));
  EXPECT_EQ(2u, g_targetRegistry.overviewCells.size());
}

TEST_F(AISClientTest, FullRepliesLandInTheRegistryAndTheDetailCells) {
  int updates = 0;
  client_.SetUpdateCallback([&] { ++updates; });
  // A local report of the second ship, fresh: its position stays.
  DispatchFrame(test::AisSentence(test::PositionPayload(244000002, 0, 100, 6600000, 3180000, 900, 90)));
  Bytes block = FullBlockHead(42, 2, 1);
  Le(block, 244000001, 4);
  ShipRecord(block, true, 4, 4500000, 52100000, "FIRST");
  Le(block, 244000002, 4);
  ShipRecord(block, true, 0, 4600000, 52200000, "SECOND");
  Le(block, 992000001, 4);
  AtonRecord(block, 4700000, 53300000, "BUOY");

  client_.Feed(Frame(3, FullReplyPayload(block, 1)));  // announced size wrong: dropped
  // Sizes the block cannot decompress to, and one over the cap: dropped
  // before anything of that size is allocated.
  for (uint32_t raw : {1u << 20, AISClient::kMaxInflatedBytes + 1, 0xFFFFFFFFu}) {
    Bytes payload = FullReplyPayload(block);
    payload.erase(payload.begin(), payload.begin() + 4);
    Bytes announced;
    Le(announced, raw, 4);
    payload.insert(payload.begin(), announced.begin(), announced.end());
    client_.Feed(Frame(3, payload));
  }
  EXPECT_EQ(0, updates);
  client_.Feed(Frame(3, FullReplyPayload(block)));
  EXPECT_EQ(1, updates);
  MutexLock lock(g_targetRegistry.mutex);
  const Target* first = g_targetRegistry.Find(244000001);
  const Target* second = g_targetRegistry.Find(244000002);
  const AtoNRecord* buoy = g_targetRegistry.FindAtoN(992000001);
  ASSERT_TRUE(first && second && buoy);
  EXPECT_EQ(4500000, first->lon);
  EXPECT_EQ(Now() - 4, first->time);
  EXPECT_STREQ("FIRST", first->name);
  EXPECT_EQ(11000000, second->lon);  // 660000 ten-thousandths of a minute
  EXPECT_STREQ("SECOND", second->name);
  EXPECT_EQ("BUOY", buoy->name);
  EXPECT_EQ(42u, g_targetRegistry.detailCells.at(Cell(4, 52)));
  EXPECT_EQ(42u, g_targetRegistry.detailCells.at(Cell(4, 53)));
  EXPECT_EQ(2u, g_targetRegistry.detailCells.size());
}

// A name the server gives moves the target's name-index entry, so the
// target leaves none behind when it goes.
TEST_F(AISClientTest, ServerNamesKeepTheNameIndexInStep) {
  {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.GetOrCreate(244000001);
    std::snprintf(t->name, sizeof t->name, "%s", "LOCAL NAME");
    g_targetRegistry.RenameTarget("", "LOCAL NAME", 244000001);
  }
  Bytes block = FullBlockHead(42, 1, 0);
  Le(block, 244000001, 4);
  ShipRecord(block, true, 4, 4500000, 52100000, "SERVER NAME");
  client_.Feed(Frame(3, FullReplyPayload(block)));
  MutexLock lock(g_targetRegistry.mutex);
  TargetRegistry& r = g_targetRegistry;
  EXPECT_EQ(r.nameIndex.count("LOCAL NAME"), 0u);
  EXPECT_EQ(r.nameIndex.count("SERVER NAME"), 1u);
  r.RemoveTarget(244000001);
  EXPECT_TRUE(r.nameIndex.empty());
}

TEST_F(AISClientTest, RecordsRunningPastTheBlockEndTheFrameWithoutHarm) {
  Bytes block = FullBlockHead(42, 1000000, 1000000);  // far more records than the block holds
  Le(block, 244000001, 4);
  ShipRecord(block, true, 4, 4500000, 52100000, "FIRST");
  Le(block, 244000002, 4);
  block.push_back(1);  // a record cut short
  client_.Feed(Frame(3, FullReplyPayload(block)));
  Bytes search;
  Le(search, 0xFFFFFFFFu, 4);
  search.push_back(1);
  Le(search, 1, 4);
  search.push_back(200);  // a name longer than the frame
  client_.Feed(Frame(1, search));
  MutexLock lock(g_targetRegistry.mutex);
  ASSERT_NE(nullptr, g_targetRegistry.Find(244000001));
  EXPECT_EQ(kUnknownMicroDeg, g_targetRegistry.Find(244000002)->lon);
}

TEST_F(AISClientTest, AnImpossibleLengthBreaksTheConnectionAndIgnoresTheRest) {
  Bytes header;
  Le(header, AISClient::kMaxFrameBytes + 1, 4);
  Le(header, 3, 2);
  client_.Feed(header);
  EXPECT_EQ(1, client_.breaks);
  Bytes p;
  Le(p, 9, 8);
  Le(p, 1, 4);
  Le(p, 111, 4);
  Le(p, 0, 2);
  WriteVarint(p, 1);
  WriteVarint(p, 1);
  client_.Feed(Frame(2, p));
  {
    MutexLock lock(g_targetRegistry.mutex);
    EXPECT_TRUE(g_targetRegistry.compacts.empty());
  }
  client_.BeforeConnect();  // a fresh connection reads again
  client_.Feed(Frame(2, p));
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_EQ(1u, g_targetRegistry.compacts.size());
}

// A full reply of one ship whose block, padded with zeros, inflates to
// rawBytes; the announced size may differ from it.
Bytes PaddedFullReply(uint32_t mmsi, size_t rawBytes, int sizeAdjust = 0) {
  Bytes block = FullBlockHead(7, 1, 0);
  Le(block, mmsi, 4);
  ShipRecord(block, true, 1, 4500000, 52100000, "PADDED");
  block.resize(rawBytes, 0);
  return Frame(3, FullReplyPayload(block, sizeAdjust));
}

// A compact batch of one vessel.
Bytes OneVesselBatch(uint32_t mmsi) {
  Bytes p;
  Le(p, 1, 8);
  Le(p, 1, 4);
  Le(p, mmsi, 4);
  Le(p, 0, 2);
  WriteVarint(p, 4000000);
  WriteVarint(p, 52000000);
  return Frame(2, p);
}

// Feeds a stream in pieces, as the network thread hands it over.
void FeedInPieces(CapturingClient& client, const Bytes& stream, size_t piece) {
  for (size_t at = 0; at < stream.size(); at += piece) {
    client.Feed(Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + piece)));
  }
}

bool Known(uint32_t mmsi) {
  MutexLock lock(g_targetRegistry.mutex);
  return g_targetRegistry.Find(mmsi) != nullptr || g_targetRegistry.FindCompact(mmsi) != nullptr;
}

class AISClientBoundsTest : public AISClientTest {
 protected:
  void SetUp() override {
    AISClientTest::SetUp();
    client_.watch().SetLogSink(lines_.Sink());
    client_.watch().Start("tcp:127.0.0.1:6801");
  }
  void TearDown() override {
    client_.watch().SetLogSink(nullptr);
    AISClientTest::TearDown();
  }
  static constexpr const char* kName = "target server tcp:127.0.0.1:6801";
  test::LogLines lines_;
};

// A full reply whose block would inflate beyond the bound is refused by the
// size it announces and read past without being kept; one that inflates
// beyond what it announces is stopped where that ends. Each is said once
// until a full reply is taken again, and the frames after them are read.
TEST_F(AISClientBoundsTest, AFullReplyBeyondTheInflateBoundIsReadPastAndSaidOnce) {
  const Bytes bomb = PaddedFullReply(244000001, AISClient::kMaxInflatedBytes + 1);
  Bytes stream = bomb;
  Bytes second = PaddedFullReply(244000002, AISClient::kMaxInflatedBytes + 1);
  stream.insert(stream.end(), second.begin(), second.end());
  Bytes after = OneVesselBatch(111);
  stream.insert(stream.end(), after.begin(), after.end());
  FeedInPieces(client_, stream, 1000);
  EXPECT_FALSE(Known(244000001));
  EXPECT_FALSE(Known(244000002));
  EXPECT_TRUE(Known(111));
  EXPECT_EQ(1, client_.proofs) << "the batch, not the refused replies, proves the link";

  client_.Feed(PaddedFullReply(244000003, AISClient::kMaxInflatedBytes));  // at the bound: taken
  EXPECT_TRUE(Known(244000003));
  client_.Feed(PaddedFullReply(244000004, 1 << 20, -(1 << 19)));  // inflates beyond what it announces
  EXPECT_FALSE(Known(244000004));
  EXPECT_EQ(
      (std::vector<std::string>{
          std::string(kName) + ": full reply refused: it would inflate to 8388609 bytes, more than 8 MiB",
          std::string(kName) + " connected",  // by the batch
          std::string(kName) + ": full reply dropped: its block does not inflate to the 524288 bytes it announces"}),
      lines_.Lines());
}

// In one second the link decodes at most kRepliesPerS replies and about
// kDecodedBytesPerS of them; the rest is read and dropped, said once while
// the flood lasts, again after a calm second. A search whose reply was
// dropped is reported lost.
TEST_F(AISClientBoundsTest, RepliesBeyondASecondsWorkAreReadAndDropped) {
  struct Case {
    const char* what;
    std::function<Bytes(uint32_t)> reply;
    int sent;
    int decoded;
  } cases[] = {
      {"compact batches", OneVesselBatch, AISClient::kRepliesPerS + 5, AISClient::kRepliesPerS},
      {"full replies of 8 MiB", [](uint32_t mmsi) { return PaddedFullReply(mmsi, AISClient::kMaxInflatedBytes); }, 4,
       2},
  };
  const std::string said = std::string(kName) +
                           ": more than 20 replies or 16 MiB to decode in a second: the rest of such a second is read "
                           "and dropped";
  uint32_t mmsi = 200000000;
  client_.Feed(OneVesselBatch(199999999));  // the server is said connected
  for (const Case& c : cases) {
    AdvanceS(2);  // a pause: whatever came before is over
    lines_.Clear();
    for (int second = 0; second < 3; ++second) {
      Bytes stream;
      const uint32_t first = mmsi;
      const int sent = second == 1 ? 1 : c.sent;  // a calm second between two floods
      for (int i = 0; i < sent; ++i) {
        const Bytes r = c.reply(mmsi++);
        stream.insert(stream.end(), r.begin(), r.end());
      }
      FeedInPieces(client_, stream, 8192);
      int decoded = 0;
      for (uint32_t m = first; m < mmsi; ++m) decoded += Known(m) ? 1 : 0;
      EXPECT_EQ(second == 1 ? 1 : c.decoded, decoded) << c.what << ", second " << second;
      AdvanceS(1);
    }
    EXPECT_EQ((std::vector<std::string>{said, said}), lines_.Lines()) << c.what;
  }

  std::vector<int> statuses;
  client_.SetSearchCallback([&](int s) { statuses.push_back(s); });
  for (int i = 0; i < AISClient::kRepliesPerS; ++i) client_.Feed(OneVesselBatch(300000000 + i));
  client_.RequestSearch("x");
  client_.Tick();
  client_.Feed(Frame(1, Bytes(5, 0)));
  EXPECT_EQ(std::vector<int>{AISClient::kSearchLost}, statuses);
}

// Reading past what is not decoded costs little, but not nothing: once a
// second has brought kReadPastBytesPerS of it, the link is left unread for
// the rest of that second.
TEST_F(AISClientBoundsTest, ReadingPastAFloodHoldsTheLinkBackForTheRestOfTheSecond) {
  const Bytes bomb = PaddedFullReply(244000001, 64 << 20);  // about 257 KiB, read past
  uint64_t fed = 0;
  while (client_.TakesData()) {
    FeedInPieces(client_, bomb, 8192);
    fed += bomb.size();
    ASSERT_LE(fed, AISClient::kReadPastBytesPerS + bomb.size());
  }
  EXPECT_GE(fed, AISClient::kReadPastBytesPerS);
  clock_.AdvanceMs(999);
  EXPECT_FALSE(client_.TakesData());
  {
    // A clock set back (a program clock begun anew) does not hold the link
    // until it reaches the second's start again.
    ScopedManualClock setBack(500000);
    EXPECT_TRUE(client_.TakesData());
  }
  clock_.AdvanceMs(1);
  EXPECT_TRUE(client_.TakesData());
  EXPECT_EQ(0, client_.breaks);
}

// A link opened at once after a flooded one (the service switched off and
// on within the second) is not held to that link's second: it is read, its
// first frame is decoded and proves it, and a flood on it is said anew.
TEST_F(AISClientBoundsTest, ANewLinkIsNotHeldToTheSecondOfTheLinkBefore) {
  const Bytes bomb = PaddedFullReply(244000001, 64 << 20);  // read past
  for (int i = 0; i < AISClient::kRepliesPerS; ++i) client_.Feed(OneVesselBatch(300000000 + i));
  uint64_t fed = 0;
  while (client_.TakesData()) {
    FeedInPieces(client_, bomb, 8192);
    fed += bomb.size();
    ASSERT_LE(fed, AISClient::kReadPastBytesPerS + bomb.size());
  }
  client_.Feed(OneVesselBatch(111));
  ASSERT_FALSE(Known(111)) << "the second's work is spent";
  const int proofs = client_.proofs;

  client_.BeforeConnect();  // the clock has not moved
  EXPECT_TRUE(client_.TakesData());
  client_.Feed(OneVesselBatch(111));
  EXPECT_TRUE(Known(111));
  EXPECT_EQ(proofs + 1, client_.proofs);
  for (int i = 0; i <= AISClient::kRepliesPerS; ++i) client_.Feed(OneVesselBatch(400000000 + i));
  const std::string said = std::string(kName) +
                           ": more than 20 replies or 16 MiB to decode in a second: the rest of such a second is read "
                           "and dropped";
  const std::vector<std::string> lines = lines_.Lines();
  EXPECT_EQ(2, std::count(lines.begin(), lines.end(), said));
}

// The network thread holds the frame under way to the pace floor by what the
// client says it holds of it: kept whole, or read past.
TEST_F(AISClientBoundsTest, TheFrameUnderWayIsWhatIsHeldOfIt) {
  const Bytes batch = OneVesselBatch(111);
  const Bytes bomb = PaddedFullReply(244000001, 64 << 20);
  struct Case {
    const char* what;
    Bytes stream;
    size_t held;
  } cases[] = {
      {"a whole frame", batch, 0},
      {"a frame kept, in part", Bytes(batch.begin(), batch.end() - 3), batch.size() - 3},
      {"a header in part", Bytes(batch.begin(), batch.begin() + 4), 4},
      {"a frame read past, in part", Bytes(bomb.begin(), bomb.begin() + 20000), 20000},
  };
  for (const Case& c : cases) {
    CapturingClient client;
    client.BeforeConnect();
    FeedInPieces(client, c.stream, 4096);
    EXPECT_EQ(c.held, client.UnfinishedReplyBytes()) << c.what;
  }
}

// Against a fake server on loopback, with a thread reading the registry.
class AISClientServerTest : public test::OwnShipTest {
 protected:
  void SetUp() override {
    OwnShipTest::SetUp();
    client_.watch().SetLogSink(lines_.Sink());
    NetManager::Instance().Start();
    reader_ = std::thread([this] {
      while (!stop_) {
        MutexLock lock(g_targetRegistry.mutex);
        seen_ = g_targetRegistry.targets.size();
      }
    });
  }
  void TearDown() override {
    NetManager::Instance().Stop();
    client_.watch().SetLogSink(nullptr);
    stop_ = true;
    reader_.join();
    OwnShipTest::TearDown();
  }
  // Reads one whole frame from the peer; returns its type and payload.
  static bool ReadFrame(int fd, uint16_t& type, std::string& payload, std::string& pending) {
    const bool ok = test::ReadUntil(fd, pending, [](const std::string& s) {
      if (s.size() < 6) return false;
      uint32_t n = 0;
      std::memcpy(&n, s.data(), 4);
      return s.size() >= 6 + size_t{n};
    });
    if (!ok) return false;
    uint32_t n = 0;
    std::memcpy(&n, pending.data(), 4);
    type = static_cast<uint16_t>(static_cast<uint8_t>(pending[4]) | static_cast<uint8_t>(pending[5]) << 8);
    payload = pending.substr(6, n);
    pending.erase(0, 6 + size_t{n});
    return true;
  }
  static bool Send(int fd, const Bytes& b) { return test::WriteAll(fd, b.data(), b.size()); }

  test::LogLines lines_;
  AISClient client_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> seen_{0};
  std::thread reader_;
};

// The log says when the server answers, why the link broke and when it
// answers again; the closes after 10 s without traffic of a link it answered
// on are the client's rhythm and are not said.
TEST_F(AISClientServerTest, GreetsEveryConnectionAndAppliesRepliesAndReconnectsAfterAnImpossibleLength) {
  test::LoopbackListener server;
  double rect[4];
  ViewOf(4, 52, 5, 53, rect);
  client_.UpdateView(50000, rect);
  ASSERT_TRUE(NetManager::Instance().Add(&client_, "127.0.0.1", server.port()));
  const std::string name = "target server tcp:127.0.0.1:" + std::to_string(server.port());
  int peer = server.Accept();
  ASSERT_GE(peer, 0);
  std::string pending;
  uint16_t type = 0;
  std::string payload;
  ASSERT_TRUE(ReadFrame(peer, type, payload, pending));
  EXPECT_EQ(100, type);
  EXPECT_TRUE(payload.empty());
  ASSERT_TRUE(Send(peer, Frame(100, {})));
  ASSERT_TRUE(ReadFrame(peer, type, payload, pending));
  EXPECT_EQ(3, type);

  Bytes block;
  Le(block, 5, 8);
  Le(block, 1, 4);
  Le(block, 0, 4);
  Le(block, 244000007, 4);
  ShipRecord(block, true, 1, 4500000, 52500000, "SEVENTH");
  ASSERT_TRUE(Send(peer, Frame(3, FullReplyPayload(block))));
  ASSERT_TRUE(test::WaitFor([] {
    MutexLock lock(g_targetRegistry.mutex);
    return g_targetRegistry.Find(244000007) != nullptr;
  }));

  Bytes broken;
  Le(broken, 0xFFFFFFF0u, 4);
  Le(broken, 3, 2);
  ASSERT_TRUE(Send(peer, broken));
  ASSERT_TRUE(test::PeerCloses(peer, 5000));
  ::close(peer);
  clock_.AdvanceMs(6000);
  peer = server.Accept();
  ASSERT_GE(peer, 0);
  pending.clear();
  ASSERT_TRUE(ReadFrame(peer, type, payload, pending));
  EXPECT_EQ(100, type);
  ASSERT_TRUE(Send(peer, Frame(100, {})));
  ASSERT_TRUE(lines_.WaitForText(name + " connected again", 5000));
  clock_.AdvanceMs(11000);
  ASSERT_TRUE(test::PeerCloses(peer, 60000));
  ::close(peer);
  clock_.AdvanceMs(6000);
  peer = server.Accept(60000);
  ASSERT_GE(peer, 0);
  pending.clear();
  ASSERT_TRUE(ReadFrame(peer, type, payload, pending));
  EXPECT_EQ(100, type);
  EXPECT_EQ((std::vector<std::string>{name + " connected",
                                      name + " answers wrongly: a frame announcing more than 16 MiB, longer than any "
                                             "reply (trying again)",
                                      name + " connected again"}),
            lines_.Lines());
  ::close(peer);
}

// The target server's column of the table of misbehaving peers
// (tests/support/misbehaving_link.h): the client against a loopback server
// that misbehaves for 30 s and then answers every request well.
class TargetLink : public test::LinkColumn {
 public:
  ~TargetLink() override { Stop(); }

  std::string PeerBytes(test::LinkMisbehaviour m) const override {
    switch (m) {
      case test::LinkMisbehaviour::kGarbage: return "\x16\x03\x01 no frame of the target server\xff\r\n";
      case test::LinkMisbehaviour::kTrickle: {
        const Bytes head = Frame(2, Bytes(test::kTrickleAnnouncedBytes));
        return std::string(head.begin(), head.begin() + AISClient::kHeaderBytes);
      }
      default: return {};
    }
  }
  void ServePeer(int fd, std::optional<test::LinkMisbehaviour>, const std::atomic<bool>& stop) override {
    test::AnswerTargetRequests(fd, stop);
  }

  std::string WatchedName(uint16_t port) const override {
    return "target server tcp:127.0.0.1:" + std::to_string(port);
  }
  std::string Said(test::LinkMisbehaviour m) const override {
    switch (m) {
      case test::LinkMisbehaviour::kGarbage:
        return " answers wrongly: a frame announcing more than 16 MiB, longer than any reply";
      case test::LinkMisbehaviour::kTrickle: return " stalls: a reply slower than 1 KiB/s for 15 s";
      case test::LinkMisbehaviour::kCloseAfterAccept:
        return " cannot be reached: the connection ended before the server answered";
      case test::LinkMisbehaviour::kSilent: return " stalls: no frame within 10 s";
      default: return {};  // no messages to nest, no login, one request at a time
    }
  }
  std::string SaidBack() const override { return " connected"; }

  void Start(uint16_t port, SourceWatch::LogSink sink) override {
    client_.watch().SetLogSink(std::move(sink));
    NetManager::Instance().Start();
    NetManager::Instance().Add(&client_, "127.0.0.1", port);
    started_ = true;
  }
  bool InUse() override { return client_.proven.load(); }
  void Stop() override {
    if (!started_) return;
    started_ = false;
    NetManager::Instance().Stop();
    client_.watch().SetLogSink(nullptr);
  }

 private:
  // Notes that a frame was decoded on a link.
  class Client : public AISClient {
   public:
    std::atomic<bool> proven{false};

   protected:
    void LinkProven() override {
      AISClient::LinkProven();
      proven = true;
    }
  };
  Client client_;
  bool started_ = false;
};

class TargetLinkTableTest : public ::testing::TestWithParam<test::LinkMisbehaviour> {
 protected:
  ScopedManualClock clock_;
};

TEST_P(TargetLinkTableTest, IsSaidCalledSparinglyAndUsedAgainOnceTheServerAnswersWell) {
  TargetLink link;
  const test::LinkTableOutcome outcome = test::RunLinkTableRow(link, GetParam(), clock_.clock());
  test::ExpectLinkTableRules(outcome);
}

INSTANTIATE_TEST_SUITE_P(Rows, TargetLinkTableTest, ::testing::ValuesIn(test::RowsOf(TargetLink())),
                         [](const auto& info) { return std::string(test::LinkMisbehaviourName(info.param)); });

}  // namespace
}  // namespace Velmar

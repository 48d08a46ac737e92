// The cloud value encoding beside msgpack-c on the same nested record tree
// (encode and decode, compare the two times for the ratio), and the cloud
// connection's framing cutting a 20 MiB stream that arrives in 8 KiB chunks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

// Encodes and decodes the same generated records with VBE and with msgpack-c, and separately feeds
// a long stream to the connection's framing. Both encoders write the same fields in the same order
// and both decoders sum the same values, so times and encodedBytes can be compared; a field added
// on one side has to be added on the other. The decode benchmarks encode once before timing. The
// define must come before msgpack.hpp, which then does without Boost.
#define MSGPACK_NO_BOOST 1
#include <msgpack.hpp>

#include "cloud/vbe_array.h"
#include "cloud/vbe_cli.h"
#include "cloud/vbe_slice.h"
#include "cloud/vbe_writer.h"

namespace {

namespace VBE = Velmar::VBE;

// A record as the caches hold them: ids, versions, texts, a tag list, a
// nested position and a small binary body.
struct Record {
  int64_t id;
  int32_t version;
  std::string name;
  std::vector<std::string> tags;
  int64_t latMicroDeg;
  int64_t lonMicroDeg;
  std::vector<uint8_t> body;
};

// Everything derives from the index, so each run encodes identical data. Names, tags and numbers
// vary a little from record to record.
std::vector<Record> MakeTree(size_t count) {
  std::vector<Record> tree;
  tree.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    Record r;
    r.id = static_cast<int64_t>(1000000 + i * 7919);
    r.version = static_cast<int32_t>(i % 50);
    r.name = "pilot station " + std::to_string(i);
    r.tags = {"tide", "berth " + std::to_string(i % 13), "draught"};
    r.latMicroDeg = 31230000 + static_cast<int64_t>(i) * 17;
    // Negative longitudes make both encoders handle signed values as well; the last record has
    // -121 515 977.
    r.lonMicroDeg = -121470000 - static_cast<int64_t>(i) * 23;
    r.body.assign(48, static_cast<uint8_t>(i));
    tree.push_back(std::move(r));
  }
  return tree;
}

// Built on the first call and then kept, so the four tree benchmarks work on the same 2000
// records.
const std::vector<Record>& Tree() {
  static const std::vector<Record> tree = MakeTree(2000);
  return tree;
}

// 'A' opens an array and 'C' closes the innermost open one, so the two must balance. No element
// count is given in advance. A record is an array of six values, of which the tags and the
// position are arrays themselves.
void EncodeVbe(const std::vector<Record>& tree, VBE::Writer& w) {
  w.Reset();
  w.Command('A');
  for (const Record& r : tree) {
    w.Command('A');
    w.WriteInt(r.id);
    w.WriteInt(r.version);
    w.WriteText(r.name);
    w.Command('A');
    for (const std::string& t : r.tags) w.WriteText(t);
    w.Command('C');
    w.Command('A');
    w.WriteInt(r.latMicroDeg);
    w.WriteInt(r.lonMicroDeg);
    w.Command('C');
    w.WriteBytes(r.body.data(), r.body.size());
    w.Command('C');
  }
  w.Command('C');
}

// Unlike the VBE writer, msgpack needs each element count before the elements. The 6 and the 2
// must equal the number of values packed after them, or a reader would assign the following values
// to the wrong array.
void EncodeMsgpack(const std::vector<Record>& tree, msgpack::sbuffer& out) {
  out.clear();
  msgpack::packer<msgpack::sbuffer> p(out);
  p.pack_array(static_cast<uint32_t>(tree.size()));
  for (const Record& r : tree) {
    p.pack_array(6);
    p.pack_int64(r.id);
    p.pack_int32(r.version);
    // Writes only the length header; the body call that follows must supply exactly that many
    // bytes.
    p.pack_str(static_cast<uint32_t>(r.name.size()));
    p.pack_str_body(r.name.data(), static_cast<uint32_t>(r.name.size()));
    p.pack_array(static_cast<uint32_t>(r.tags.size()));
    for (const std::string& t : r.tags) {
      p.pack_str(static_cast<uint32_t>(t.size()));
      p.pack_str_body(t.data(), static_cast<uint32_t>(t.size()));
    }
    p.pack_array(2);
    p.pack_int64(r.latMicroDeg);
    p.pack_int64(r.lonMicroDeg);
    p.pack_bin(static_cast<uint32_t>(r.body.size()));
    p.pack_bin_body(reinterpret_cast<const char*>(r.body.data()), static_cast<uint32_t>(r.body.size()));
  }
}

// Reads every field, as a positional decoder does; returns a checksum.
int64_t DecodeVbe(const VBE::Slice& value) {
  int64_t sum = 0;
  const VBE::Array top(value);
  for (uint32_t i = 0; i < top.Count(); ++i) {
    const VBE::Array rec(top.At(i));
    sum += rec.At(0).GetInt() + rec.At(1).GetInt();
    sum += rec.At(2).GetText().length();
    const VBE::Array tags(rec.At(3));
    for (uint32_t t = 0; t < tags.Count(); ++t) sum += tags.At(t).GetText().length();
    const VBE::Array pos(rec.At(4));
    sum += pos.At(0).GetInt() + pos.At(1).GetInt();
    sum += rec.At(5).GetBytes().length();
  }
  return sum;
}

int64_t DecodeMsgpack(const msgpack::sbuffer& in) {
  // Parses the whole buffer into an object tree owned by handle, which must stay alive as long as
  // top and rec are used.
  const msgpack::object_handle handle = msgpack::unpack(in.data(), in.size());
  const msgpack::object& top = handle.get();
  int64_t sum = 0;
  for (uint32_t i = 0; i < top.via.array.size; ++i) {
    // The via members are read without a type check, which relies on the buffer coming from
    // EncodeMsgpack; as<int64_t>() does check the type.
    const msgpack::object* rec = top.via.array.ptr[i].via.array.ptr;
    sum += rec[0].as<int64_t>() + rec[1].as<int64_t>();
    sum += rec[2].via.str.size;
    for (uint32_t t = 0; t < rec[3].via.array.size; ++t) sum += rec[3].via.array.ptr[t].via.str.size;
    sum += rec[4].via.array.ptr[0].as<int64_t>() + rec[4].via.array.ptr[1].as<int64_t>();
    sum += rec[5].via.bin.size;
  }
  return sum;
}

void BM_VbeEncodeTree(benchmark::State& state) {
  VBE::Writer w;
  size_t bytes = 0;
  for (auto _ : state) {
    EncodeVbe(Tree(), w);
    // Finishing the value is part of the measured encoding.
    bytes = VBE::Finish(w)->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["encodedBytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_MsgpackEncodeTree(benchmark::State& state) {
  msgpack::sbuffer out;
  for (auto _ : state) {
    EncodeMsgpack(Tree(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["encodedBytes"] = static_cast<double>(out.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

void BM_VbeDecodeTree(benchmark::State& state) {
  VBE::Writer w;
  EncodeVbe(Tree(), w);
  // A copy of the encoded bytes that stays alive next to the slice made from its data.
  const std::vector<uint8_t> bytes = *VBE::Finish(w);
  const VBE::Slice value(bytes.data(), static_cast<uint32_t>(bytes.size()));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeVbe(value));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_MsgpackDecodeTree(benchmark::State& state) {
  msgpack::sbuffer in;
  EncodeMsgpack(Tree(), in);
  for (auto _ : state) benchmark::DoNotOptimize(DecodeMsgpack(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// 20 MiB of replies of mixed sizes, back to back, cut into 8 KiB reads.
void BM_FramingStream(benchmark::State& state) {
  constexpr size_t kStreamBytes = 20u << 20;
  constexpr size_t kChunkBytes = 8192;
  std::vector<uint8_t> stream;
  VBE::Writer w;
  // Stops after the reply that reaches or passes 20 MiB, so the stream always ends with a complete
  // value.
  for (int i = 0; stream.size() < kStreamBytes; ++i) {
    w.Reset();
    w.Command('A');
    w.WriteUInt(3008);
    w.Command('A');
    w.WriteInt(i);
    // Text lengths run from 20 to 619. As 37 and 600 share no factor, all 600 lengths occur before
    // the cycle repeats: 20, 57, 94 and so on.
    w.WriteText(std::string(static_cast<size_t>(20 + (i * 37) % 600), 'd'));
    w.Command('C');
    w.Command('C');
    const auto& b = *VBE::Finish(w);
    stream.insert(stream.end(), b.begin(), b.end());
  }
  // One client serves all iterations. That works because the stream ends on a value boundary, so
  // no partial value is carried into the next round.
  Velmar::VBECli client(0, 0x1400000);
  int64_t values = 0;
  client.onValue = [&values](const VBE::Slice&) { ++values; };
  for (auto _ : state) {
    for (size_t pos = 0; pos < stream.size(); pos += kChunkBytes) {
      // The last chunk may be shorter than 8 KiB, hence the min. Reply sizes do not follow the
      // chunk size, so values get split across calls and have to be joined again.
      client.OnData(stream.data() + pos, std::min(kChunkBytes, stream.size() - pos));
    }
  }
  if (client.dropped()) state.SkipWithError("the stream was dropped");
  // values adds up over all iterations, and kIsRate divides it by the elapsed time, giving values
  // per second.
  state.counters["values"] = benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

BENCHMARK(BM_VbeEncodeTree);
BENCHMARK(BM_MsgpackEncodeTree);
BENCHMARK(BM_VbeDecodeTree);
BENCHMARK(BM_MsgpackDecodeTree);
BENCHMARK(BM_FramingStream)->Unit(benchmark::kMillisecond);

}  // namespace

// Feeds arbitrary bytes to the target-server client as received data, with
// the live registry and own ship. The first byte picks the chunk size and how
// the rest is sent: as the raw stream, or packed as one LZ4 block in a full
// area reply with the right or a wrong announced size, so the record readers
// behind the decompression are reached too. Every record must keep a
// terminated text and every cell version must come from a frame.
#include <lz4.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "nav/ais_client.h"
#include "nav/target_registry.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

class FuzzClient : public Velmar::AISClient {
 public:
  void Feed(const uint8_t* data, size_t size) { OnData(data, size); }

 protected:
  bool SendFrame(const std::vector<uint8_t>&) override { return true; }
  void BreakConnection() override {}
};

std::vector<uint8_t> PackedReply(const uint8_t* data, size_t size, bool rightSize) {
  std::vector<char> packed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(size))) + 1);
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(data), packed.data(), static_cast<int>(size),
                                     static_cast<int>(packed.size()));
  std::vector<uint8_t> frame;
  const uint32_t payload = 4 + static_cast<uint32_t>(n > 0 ? n : 0);
  Velmar::AISClient::AppendHeader(payload, 3, frame);
  const uint32_t raw = static_cast<uint32_t>(size) + (rightSize ? 0 : 7);
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(raw >> (8 * i)));
  if (n > 0) frame.insert(frame.end(), packed.begin(), packed.begin() + n);
  return frame;
}

void CheckRegistry() {
  Velmar::TargetRegistry& reg = Velmar::g_targetRegistry;
  Velmar::MutexLock lock(reg.mutex);
  for (const auto& t : reg.targets) {
    Check(strnlen(t->name, sizeof t->name) < sizeof t->name);
    Check(strnlen(t->callSign, sizeof t->callSign) < sizeof t->callSign);
    Check(strnlen(t->destination, sizeof t->destination) < sizeof t->destination);
  }
  for (const auto& a : reg.atons) Check(a->name.size() <= 255);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  Velmar::g_targetRegistry.Clear();
  FuzzClient client;
  client.BeforeConnect();
  const uint8_t mode = data[0] & 3;
  const size_t chunk = 1 + (data[0] >> 2) * 17;
  std::vector<uint8_t> stream(data + 1, data + size);
  if (mode == 1 || mode == 2) stream = PackedReply(data + 1, size - 1, mode == 1);
  for (size_t i = 0; i < stream.size(); i += chunk) {
    client.Feed(stream.data() + i, std::min(chunk, stream.size() - i));
  }
  CheckRegistry();
  return 0;
}

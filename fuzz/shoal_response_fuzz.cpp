// Hands arbitrary bytes to the response factory as one received value. It
// either drops the connection or delivers at most one message, never both;
// a delivered result-only reply encodes and decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cloud/response_factory.h"
#include "cloud/result_reply.h"
#include "cloud/vbe_cli.h"

namespace {

namespace VBE = Velmar::VBE;
namespace Shoal = Velmar::Shoal;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

class Collector : public Shoal::MessageReceiver {
 public:
  void PushReceived(std::shared_ptr<Shoal::BaseOut> message) override {
    messages.push_back(std::move(message));
  }
  void PostStatus(int32_t) override { Check(false); }
  std::vector<std::shared_ptr<Shoal::BaseOut>> messages;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Velmar::VBECli client(0, 1024);
  Collector collector;
  Shoal::ResponseFactory(VBE::Slice(data, static_cast<uint32_t>(size)), client, collector);
  Check(collector.messages.size() <= 1);
  Check(!(client.dropped() && !collector.messages.empty()));
  if (collector.messages.empty()) return 0;

  const auto* reply = dynamic_cast<const Shoal::ResultOut*>(collector.messages[0].get());
  if (reply == nullptr) return 0;
  VBE::Writer w;
  reply->Encode(w);
  const VBE::Slice wire = VBE::FinishSlice(w);
  Collector again;
  Shoal::ResponseFactory(wire, client, again);
  Check(again.messages.size() == 1);
  const auto* back = dynamic_cast<const Shoal::ResultOut*>(again.messages[0].get());
  Check(back != nullptr && back->op == reply->op && back->result == reply->result);
  return 0;
}

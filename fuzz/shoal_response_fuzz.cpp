// Hands arbitrary bytes to the response factory as one received value. It
// either drops the connection or delivers at most one message, never both;
// a delivered reply of any class encodes and decodes back to equal fields.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cloud/response_factory.h"
#include "cloud/result_reply.h"
#include "cloud/shoal_replies.h"
#include "cloud/vbe_cli.h"

namespace {

namespace VBE = Velmar::VBE;
namespace Shoal = Velmar::Shoal;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

class Collector : public Shoal::MessageReceiver {
 public:
  void PushReceived(std::shared_ptr<Shoal::BaseOut> message, size_t) override {
    messages.push_back(std::move(message));
  }
  void PostStatus(int32_t, uint32_t) override { Check(false); }
  std::vector<std::shared_ptr<Shoal::BaseOut>> messages;
};

// When the message is a Reply: encodes it, hands the bytes to the factory
// again and expects the same class with equal fields.
template <class Reply>
bool SameAfterEncoding(const Shoal::BaseOut& message) {
  const auto* reply = dynamic_cast<const Reply*>(&message);
  if (reply == nullptr) return false;
  VBE::Writer w;
  reply->Encode(w);
  Velmar::VBECli client(0, 1024);
  Collector again;
  Shoal::ResponseFactory(VBE::FinishSlice(w), client, again);
  Check(again.messages.size() == 1);
  const auto* back = dynamic_cast<const Reply*>(again.messages[0].get());
  Check(back != nullptr && back->op == reply->op);
  Check(static_cast<const Reply&>(*back) == *reply);
  return true;
}

template <class... Replies>
bool SurvivesAgain(const Shoal::BaseOut& message) {
  return (SameAfterEncoding<Replies>(message) || ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Velmar::VBECli client(0, 1024);
  Collector collector;
  Shoal::ResponseFactory(VBE::Slice(data, static_cast<uint32_t>(size)), client, collector);
  Check(collector.messages.size() <= 1);
  Check(!(client.dropped() && !collector.messages.empty()));
  if (collector.messages.empty()) return 0;

  const Shoal::BaseOut& message = *collector.messages[0];
  const bool known =
      SurvivesAgain<Shoal::ResultOut, Shoal::GetTokenOut, Shoal::LoginOut, Shoal::UserBasicReturn,
                    Shoal::UserSpacesReturn, Shoal::GetAllSpaceNamesOut, Shoal::SpaceBasicReturn,
                    Shoal::SpaceMembersReturn, Shoal::SubscribeSpaceOut, Shoal::DataResultOut, Shoal::DataBasicReturn,
                    Shoal::DataBodyReturn, Shoal::DataLogsReturn, Shoal::DataArchivedReturn, Shoal::DataDeletedReturn,
                    Shoal::NewData2Out, Shoal::GetArchiveDataOut, Shoal::QueryDataOut, Shoal::QueryData2Out>(message);
  Check(known);
  return 0;
}

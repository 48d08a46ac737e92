// The cloud data service's column of the table of misbehaving peers
// (tests/support/misbehaving_link.h): the cloud client manager, as the shell
// runs it, against a loopback service that misbehaves for 30 s and then
// answers well.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cloud/shoal_manager.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "core/kv_table.h"
#include "core/varint.h"
#include "net/net_manager.h"
#include "tests/cloud/fake_shoal_service.h"
#include "tests/support/misbehaving_link.h"
#include "tests/support/temp_folder.h"

namespace Velmar::Shoal {
namespace {

using test::FakeShoalService;
using Velmar::test::LinkMisbehaviour;

// A push (op 3003) whose arrays nest one level deeper than any message may:
// the message itself and kMessageBounds.maxDepth levels inside it.
std::string PushNestedTooDeep() {
  VBE::Writer w;
  w.Command('A');
  w.WriteUInt(kOpUpdateData);
  for (uint32_t level = 0; level < kMessageBounds.maxDepth; ++level) w.Command('A');
  const VBE::Writer::BufferPtr bytes = VBE::Finish(w);
  return std::string(bytes->begin(), bytes->end());
}

// A subscription reply (op 2006) where no subscription was asked.
std::string SubscriptionReplyUnasked() {
  SubscribeSpaceOut reply;
  reply.spaceName = "bay";
  reply.result = 0;
  VBE::Writer w;
  reply.Encode(w);
  const VBE::Writer::BufferPtr bytes = VBE::Finish(w);
  return std::string(bytes->begin(), bytes->end());
}

// A message of kDeepNestingLevels arrays, each the only element of the one
// around it.
std::string DeeplyNested() {
  std::vector<uint64_t> sizes{1};  // the innermost array, empty: C0
  for (uint32_t level = 1; level < Velmar::test::kDeepNestingLevels; ++level) {
    const uint64_t payload = sizes.back();
    std::vector<uint8_t> length;
    WriteVarint(length, payload);
    sizes.push_back(payload + (payload <= 30 ? 1 : 1 + length.size()));
  }
  std::string out;
  out.reserve(sizes.back());
  for (size_t i = sizes.size() - 1; i > 0; --i) {
    const uint64_t payload = sizes[i - 1];
    if (payload <= 30) {
      out.push_back(static_cast<char>(0xC0 + payload));
      continue;
    }
    std::vector<uint8_t> length;
    WriteVarint(length, payload);
    out.push_back(static_cast<char>(0xDF));
    out.append(length.begin(), length.end());
  }
  out.push_back(static_cast<char>(0xC0));
  return out;
}

class CloudLink : public Velmar::test::LinkColumn {
 public:
  ~CloudLink() override { Stop(); }

  std::string PeerBytes(LinkMisbehaviour m) const override {
    switch (m) {
      case LinkMisbehaviour::kGarbage: return "\xFF\xFE garbage that is no message\r\n";
      case LinkMisbehaviour::kDeepNesting: {
        static const std::string nested = DeeplyNested();
        return nested;
      }
      case LinkMisbehaviour::kTrickle: {
        // [1000, … an array announcing 1 MiB, its op code first.
        std::vector<uint8_t> length;
        WriteVarint(length, Velmar::test::kTrickleAnnouncedBytes);
        std::string head = "\xDF";
        head.append(length.begin(), length.end());
        return head + "\x61\xE8\x03";
      }
      default: return {};
    }
  }
  void ServePeer(int fd, std::optional<LinkMisbehaviour> row, const std::atomic<bool>& stop) override {
    FakeShoalService::Script script;
    if (row == LinkMisbehaviour::kRefusedLogin) script.loginResult = 5;
    if (row == LinkMisbehaviour::kBadToken) script.token = "abc";
    if (row == LinkMisbehaviour::kWrongAnswer) script.tokenAnsweredByLogin = true;
    if (row == LinkMisbehaviour::kDeepAfterLogin) script.afterLogin = PushNestedTooDeep();
    if (row == LinkMisbehaviour::kStrayAfterLogin) script.afterLogin = SubscriptionReplyUnasked();
    service_.ServeConnection(fd, script, stop);
  }

  std::string WatchedName(uint16_t port) const override {
    return "cloud data service tcp:127.0.0.1:" + std::to_string(port);
  }
  std::string Said(LinkMisbehaviour m) const override {
    switch (m) {
      case LinkMisbehaviour::kGarbage: return " answers wrongly: bytes that are no message (first byte 0xff)";
      case LinkMisbehaviour::kDeepNesting:
        return " answers wrongly: a message with arrays nested deeper than 16 levels";
      case LinkMisbehaviour::kTrickle: return " stalls: a reply slower than 1 KiB/s for 15 s";
      case LinkMisbehaviour::kCloseAfterAccept: return " cannot be reached: the peer closed the connection";
      case LinkMisbehaviour::kSilent: return " stalls: no message for 15 s";
      case LinkMisbehaviour::kRefusedLogin: return " answers wrongly: the login refused (result 5)";
      case LinkMisbehaviour::kBadToken: return " answers wrongly: a token of 3 bytes where one of 16 belongs";
      case LinkMisbehaviour::kWrongAnswer: return " answers wrongly: a login reply that answers no request asked";
      // The push is refused, not the login before it; nor is that login,
      // handled after its link ended, said as connected.
      case LinkMisbehaviour::kDeepAfterLogin:
        return " answers wrongly: message 3003 with arrays nested deeper than 16 levels";
      // Nor is a login said that the same read follows with a reply to
      // nothing asked: the whole read is judged first.
      case LinkMisbehaviour::kStrayAfterLogin:
        return " answers wrongly: a subscription reply that answers no request asked";
    }
    return {};
  }
  std::string SaidBack() const override { return " connected"; }

  void Start(uint16_t port, SourceWatch::LogSink sink) override {
    SetEngineBaseFolder(home_.path() + "/");
    SetEngineDeviceId("0011223344556677");
    OpenSettingsStoreAt(home_.File("settings.db"));
    manager_ = std::make_unique<ShoalManager>();
    manager_->host = "127.0.0.1";
    manager_->port = port;
    manager_->SetMobileNumber("13800138000");
    manager_->OpenCache();
    manager_->connection().watch().SetLogSink(std::move(sink));
    // As the shell: a refused login is tried once more with a code.
    manager_->events().Get<kStatusEvent>().Connect([this](ShoalStatus now, ShoalStatus) {
      if (now == ShoalStatus::kLoginNeeded) manager_->Login("731864");
    });
    NetManager::Instance().Start();
    manager_->Connect();
  }
  void Turn() override {
    if (manager_) manager_->Tick();
  }
  bool InUse() override { return manager_ && manager_->status() == ShoalStatus::kLoggedIn; }
  void Stop() override {
    if (!manager_) return;
    manager_->Stop();
    NetManager::Instance().Stop();
    manager_->connection().watch().SetLogSink(nullptr);
    manager_.reset();
    CloseSettingsStore();
    SetEngineBaseFolder("");
  }

 private:
  testdata::TempFolder home_{"cloud-link"};
  FakeShoalService service_;
  std::unique_ptr<ShoalManager> manager_;
};

class CloudLinkTableTest : public ::testing::TestWithParam<LinkMisbehaviour> {
 protected:
  ScopedManualClock clock_;
};

TEST_P(CloudLinkTableTest, IsSaidCalledSparinglyAndUsedAgainOnceTheServiceAnswersWell) {
  CloudLink link;
  const Velmar::test::LinkTableOutcome outcome = Velmar::test::RunLinkTableRow(link, GetParam(), clock_.clock());
  Velmar::test::ExpectLinkTableRules(outcome);
}

INSTANTIATE_TEST_SUITE_P(Rows, CloudLinkTableTest, ::testing::ValuesIn(Velmar::test::RowsOf(CloudLink())),
                         [](const auto& info) { return std::string(Velmar::test::LinkMisbehaviourName(info.param)); });

}  // namespace
}  // namespace Velmar::Shoal

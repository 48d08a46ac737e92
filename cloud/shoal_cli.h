#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "cloud/message_receiver.h"
#include "cloud/vbe_cli.h"

namespace Velmar::Shoal {

// The connection to the cloud data service. It stamps every receive and drops
// a link that stays silent for more than 15 s once data has come; before a
// connection attempt it posts statuses 0 and 1 (at most about once every 3 s
// while attempts keep failing, at once for the first attempt after a loss),
// and 2 when connected; every received value goes through the response
// factory to the receiver. The owner (the cloud client manager) keeps it and
// the receiver alive while it is registered with NetManager.
class ShoalCli : public VBECli {
 public:
  static constexpr int32_t kIdleTimeoutS = 60;
  static constexpr int32_t kReceiveLimitBytes = 0x1400000;  // 20 MiB
  static constexpr int64_t kSilenceLimitMs = 15000;
  static constexpr int64_t kStatusSpacingMs = 3000;

  explicit ShoalCli(MessageReceiver& receiver);

  bool BeforeConnect() override;
  void OnData(const uint8_t* data, size_t length) override;
  void Tick() override;

 private:
  void NotifyConnecting();

  MessageReceiver& receiver_;
  int64_t lastReceiveMs_ = 0;  // 0: nothing since the last attempt
  std::atomic<int64_t> attemptStartMs_{0};

  // When statuses 0 and 1 were last posted, shared by every instance (the
  // program has one).
  static std::atomic<int64_t> lastNoticeMs_;
};

}  // namespace Velmar::Shoal

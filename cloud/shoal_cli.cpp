#include "cloud/shoal_cli.h"

#include "cloud/response_factory.h"
#include "core/time_util.h"

namespace Velmar::Shoal {

namespace {

constexpr int32_t kStatusNotConnected = 0;
constexpr int32_t kStatusConnecting = 1;
constexpr int32_t kStatusConnected = 2;

}  // namespace

std::atomic<int64_t> ShoalCli::lastNoticeMs_{0};

ShoalCli::ShoalCli(MessageReceiver& receiver) : VBECli(kIdleTimeoutS, kReceiveLimitBytes), receiver_(receiver) {
  onConnected = [this](VBECli*) {
    receiver_.PostStatus(kStatusConnected);
    attemptStartMs_ = 0;
  };
  onValue = [this](const VBE::Slice& value) { ResponseFactory(value, *this, receiver_); };
}

bool ShoalCli::BeforeConnect() {
  lastReceiveMs_ = 0;
  const int64_t now = NowMilliseconds();
  if (attemptStartMs_ <= 0) {
    lastNoticeMs_ = now;
    attemptStartMs_ = now;
  } else {
    const int64_t sinceNotice = now - lastNoticeMs_;
    if (sinceNotice < 0 || sinceNotice <= kStatusSpacingMs) return true;
    lastNoticeMs_ = now;
  }
  NotifyConnecting();
  return true;
}

void ShoalCli::NotifyConnecting() {
  receiver_.PostStatus(kStatusNotConnected);
  receiver_.PostStatus(kStatusConnecting);
}

void ShoalCli::OnData(const uint8_t* data, size_t length) {
  lastReceiveMs_ = NowMilliseconds();
  VBECli::OnData(data, length);
}

void ShoalCli::Tick() {
  if (lastReceiveMs_ <= 0) return;
  const int64_t silentMs = NowMilliseconds() - lastReceiveMs_;
  if (silentMs < 0 || silentMs <= kSilenceLimitMs) return;
  lastReceiveMs_ = 0;
  Drop();
}

}  // namespace Velmar::Shoal

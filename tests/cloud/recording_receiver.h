#pragma once

// A message receiver that records what the connection delivers, in order,
// for the cloud tests; safe to read from the test thread while the network
// thread writes.

#include <cstdint>
#include <memory>
#include <vector>

#include "cloud/message_receiver.h"
#include "core/mutex.h"

namespace Velmar::Shoal::test {

class RecordingReceiver : public MessageReceiver {
 public:
  void PushReceived(std::shared_ptr<BaseOut> message, size_t) override {
    MutexLock lock(mutex_);
    messages_.push_back(std::move(message));
  }
  void PostStatus(int32_t status, uint32_t link) override {
    MutexLock lock(mutex_);
    statuses_.push_back(status);
    links_.push_back(link);
  }

  std::vector<std::shared_ptr<BaseOut>> Messages() {
    MutexLock lock(mutex_);
    return messages_;
  }
  std::vector<int32_t> Statuses() {
    MutexLock lock(mutex_);
    return statuses_;
  }
  // The link number each status came with.
  std::vector<uint32_t> Links() {
    MutexLock lock(mutex_);
    return links_;
  }
  size_t MessageCount() {
    MutexLock lock(mutex_);
    return messages_.size();
  }
  size_t StatusCount() {
    MutexLock lock(mutex_);
    return statuses_.size();
  }
  void Clear() {
    MutexLock lock(mutex_);
    messages_.clear();
    statuses_.clear();
    links_.clear();
  }

 private:
  Mutex mutex_;
  std::vector<std::shared_ptr<BaseOut>> messages_ GUARDED_BY(mutex_);
  std::vector<int32_t> statuses_ GUARDED_BY(mutex_);
  std::vector<uint32_t> links_ GUARDED_BY(mutex_);
};

}  // namespace Velmar::Shoal::test

#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "s52/color.h"
#include "ui/view.h"

namespace Velmar {

class uiRoot;

// A view that hides itself (gone) once its timeout has passed since it was
// armed; the steady clock times it. UI thread only.
class uiAutoHide : public uiView {
 public:
  uiAutoHide();

  // Arms the timeout from now; 0 disarms.
  void Arm(uint32_t timeoutMs);
  static void Tick(uiView* view);

  int64_t startNs = 0;
  uint32_t timeoutMs = 0;  // 0: not armed
};

// The short message near the bottom of the root. The root holds one toast as
// its request holder (never in the tree) whose pending message any thread may
// set; the root's timer steps the holder, which shows the latest message on a
// second toast, the view 0x30000, for 3000 ms. Requests are not queued: the
// latest between two steps wins.
class uiToast : public uiAutoHide {
 public:
  struct Message {
    std::u16string text;
    float fontSizeMm = 2.8f;
    Color textColor{0xFA, 0xFA, 0xFA, 0xFF};
    Color backgroundColor{0x30, 0x30, 0x30, 0xD0};
    uiAnchor horizontal;  // centred in the root
    uiAnchor vertical;    // bottom 12 units above the root's

    Message();
  };

  static constexpr uint32_t kDisplayMs = 3000;

  uiToast();

  // Stores the message as the pending request. Any thread.
  void Request(const Message& message);
  // Asks a visible toast to go at the next step. Any thread.
  void RequestHide() { requestState_.exchange(2); }
  // Takes the pending request and shows or hides the toast view in root.
  // Runs on the holder at every timer tick. UI thread only.
  void Step(uiRoot& root);

  // What the toast view shows.
  std::u16string text;
  float fontSizeMm = 2.8f;
  Color textColor;
  Color backgroundColor;
  float textWidth = 0;  // pixels, measured once per request
  float textHeight = 0;

  static void Paint(uiView* view, Canvas* canvas);

 private:
  void Hide(uiRoot& root);

  Mutex mutex_;
  std::atomic<int32_t> requestState_{0};  // 0 none, 1 show, 2 hide; changed by exchange
  Message pending_ GUARDED_BY(mutex_);
  uint32_t pendingDisplayMs_ GUARDED_BY(mutex_) = 0;
};

}  // namespace Velmar

#pragma once

// The end of the program waits for the disk (a frozen file system, a stick
// that stalls): said once for the whole end, whichever of its steps (the
// track, the settings, a store's close) meets the stall first, so that a
// pilot who asked the program to end knows why it has not yet. Any thread.

#include <cstdint>
#include <memory>
#include <string_view>

namespace Velmar {

// A step of the end that has waited this long for the disk says so.
constexpr int64_t kEndWaitSaidMs = 2000;

// Says, once a process, that the end waits for the disk: `what` has waited
// waitedMs for it ("the track", "the settings"); the program ends as soon as
// the disk answers. True when this call said it.
bool SayTheEndWaitsForTheDisk(std::string_view what, int64_t waitedMs);

// Whether it was said; ForgetTheEndWait makes the next end say it anew
// (tests that end several times in one process).
bool TheEndWaitWasSaid();
void ForgetTheEndWait();

}  // namespace Velmar

namespace Velmar {

// Watches the end from a thread of its own ("pelorin-endwatch") while it
// lives: a thread of this process that has stood kEndWaitSaidMs in the
// kernel's uninterruptible wait (a write or a flush the file system holds:
// a frozen or stalled disk) makes the end say that it waits for the disk,
// whichever step of the end it is in. Linux's /proc; nothing elsewhere.
class EndDiskWatch {
 public:
  EndDiskWatch();
  ~EndDiskWatch();
  EndDiskWatch(const EndDiskWatch&) = delete;
  EndDiskWatch& operator=(const EndDiskWatch&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace Velmar

#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/async_task.h"

namespace Velmar {

class HttpCli;

// The most a search answer can need: the few ship records found for one
// MMSI. A longer reply is refused while it arrives.
inline constexpr uint64_t kMaxSearchReplyBytes = uint64_t{64} << 10;

// Looks up the name and call sign of one vessel by MMSI: first in the local
// ships database, then on the ships data server when one is set. The answer goes into the
// vessel's registry target, made when missing, so every later card and label
// shows it. One search per MMSI at a time (the MMSI is the task's kind). What
// becomes of the server is said in the log through ShipsServerWatch.
class ShipSearchTask : public AsyncTask {
 public:
  explicit ShipSearchTask(uint32_t mmsi) : mmsi_(mmsi) {}

  // Posts a search unless one for the MMSI is queued or running.
  static void Start(uint32_t mmsi);

  int32_t Kind() const override { return static_cast<int32_t>(mmsi_); }
  uint32_t MaxConcurrent() const override { return 0; }
  bool SameAs(const AsyncTask* other) const override { return other != nullptr && other->Kind() == Kind(); }
  void Cancel() override { cancelled_ = true; }
  bool IsCancelled() const override { return cancelled_.load(); }
  void Run() override;

  // Handles the server's reply: a JSON array of ship records (as the blocks
  // hold them); the first entry whose names are stored ends it. status and
  // contentLength as the HTTP client reported them. Returns why the reply was
  // refused (another status than 200, a body cut short, no JSON array, an
  // entry of another shape); empty when it was read.
  static std::string OnReply(int32_t status, int32_t contentLength, const std::string& body);

  // The number of server requests sent since the program started (tests).
  static uint64_t RequestsSent();

 private:
  const uint32_t mmsi_;
  std::atomic<bool> cancelled_{false};
};

// Copies a name and call sign into the MMSI's registry target, made when
// missing; each is cut to its field (20 and 7 bytes), never inside a UTF-8
// sequence. False for the MMSI that means none.
bool StoreShipNames(uint32_t mmsi, std::string_view name, std::string_view callSign);

}  // namespace Velmar

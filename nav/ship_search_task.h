#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/async_task.h"
#include "net/http_cli.h"

namespace Velmar {

class RawHttp;

// The most a search answer can need: the few ship records found for one
// MMSI. A longer reply is refused while it arrives.
inline constexpr uint64_t kMaxSearchReplyBytes = uint64_t{64} << 10;
// How long a search request may take as a whole on a slow link
// (HttpDeadline): 45 s, longer for a longer reply, at most 2 minutes.
inline constexpr HttpDeadline kSearchDeadline{45, 2 * 60};

// Looks up the name and call sign of one vessel by MMSI: first in the local
// ships database, then on the ships data server when one is set. The answer goes into the
// vessel's registry target, made when missing, so every later card and label
// shows it. One search per MMSI at a time (the MMSI is the task's kind). What
// becomes of the server is said in the log through ShipsServerWatch.
class ShipSearchTask : public AsyncTask {
 public:
  explicit ShipSearchTask(uint32_t mmsi);
  ~ShipSearchTask() override;

  // Posts a search unless one for the MMSI is queued or running.
  static void Start(uint32_t mmsi);

  int32_t Kind() const override { return static_cast<int32_t>(mmsi_); }
  uint32_t MaxConcurrent() const override { return 0; }
  bool SameAs(const AsyncTask* other) const override { return other != nullptr && other->Kind() == Kind(); }
  // Abandons the server request too, should it be under way.
  void Cancel() override;
  bool IsCancelled() const override;
  void Run() override;

  // Handles the server's reply: a JSON array of ship records (as the blocks
  // hold them); the first entry whose names are stored ends it. status and
  // contentLength as the HTTP client reported them. Returns why the reply was
  // refused (another status than 200, a body cut short, no JSON array, an
  // entry of another shape); empty when it was read.
  static std::string OnReply(int32_t status, int32_t contentLength, const std::string& body);

  // The number of server requests sent since the program started (tests).
  static uint64_t RequestsSent();

  // Why the server told Run nothing, in the log's words ("ships data server
  // http://host:port cannot be reached: …", "… answers wrongly: ship
  // search: …", "… stalls: ship search: …"); empty when it answered (the
  // vessel found or not), or was not asked. Read once Run has returned.
  const std::string& failure() const { return failure_; }

 private:
  const uint32_t mmsi_;
  std::string failure_;
  // Its cancel flag is the task's: set before the request, it is not sent.
  const std::unique_ptr<RawHttp> http_;
};

// Copies a name and call sign into the MMSI's registry target, made when
// missing; each is cut to its field (20 and 7 bytes), never inside a UTF-8
// sequence. False for the MMSI that means none.
bool StoreShipNames(uint32_t mmsi, std::string_view name, std::string_view callSign);

}  // namespace Velmar

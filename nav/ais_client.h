#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "net/source_watch.h"
#include "nav/target_records.h"
#include "net/net_cli.h"

namespace Velmar {

// The client of the target server, which knows the AIS picture of wide areas.
// One request at a time: a name search, the vessels of the visible chart area
// (compact positions at overview scales, full records closer in, each with the
// per-cell versions already held so only changes come back) or the full record
// of the picked target. Replies are written into the global target registry
// under its mutex; a reply about the boarded vessel then goes to the own ship.
//
// Frames in both directions: u32 payload length, u16 type, the payload, all
// little-endian.
//
// BeforeConnect, OnData and Tick run on the network thread; UpdateView and
// the search calls on the UI thread. They meet under the client's mutex, which
// is never held together with the registry mutex.
//
// Its watch says in the log when the server answers ("connected", with its
// first frame decoded on a link), and once each, until it answers again, what
// goes wrong: a link lost after it answered; a connection that fails, or that
// the server closes before it answers ("cannot be reached"); a link on which
// no frame came within the idle limit or a frame trickles ("stalls"); bytes
// that are no frame ("answers wrongly"). The closes after 10 s without
// traffic of a link the server answered on are the client's rhythm and are
// not said. Every end of a link, the client's own drops and those closes
// included, is followed by the network thread's growing wait, which the
// first frame decoded on a link starts afresh.
//
// A frame under way is held to the pace floor of every reply (the network
// thread's, over UnfinishedReplyBytes): one that trickles is given up
// ("stalls"), however many bytes keep the link busy.
//
// What the link may cost is bounded too. A full reply whose block would
// inflate beyond kMaxInflatedBytes is refused unread; and in any second at
// most kRepliesPerS replies, and kDecodedBytesPerS bytes of them (a full
// reply counted inflated), are decoded. Replies beyond either figure are read
// past and dropped: a server that floods the link costs the reading, not the
// decoding, the registry's mutex and the redraws. Each is said once, the
// flood again only after a calm second or on a new link. Once a second has
// brought kReadPastBytesPerS beyond the replies decoded, the link is left
// unread for the rest of it, so that not even the reading keeps pace with a
// flood. Each link counts its seconds from its own first frame.
class AISClient : public NetCli {
 public:
  static constexpr int32_t kIdleTimeoutS = 10;
  // No reply of the server comes near this; a longer frame means the stream
  // is broken.
  static constexpr uint32_t kMaxFrameBytes = 16u << 20;
  // Some 80 000 full ship records: many times what the busiest chart view
  // at full-record scales holds.
  static constexpr uint32_t kMaxInflatedBytes = 8u << 20;
  // The server answers one request at a time, a few a second at most.
  static constexpr int kRepliesPerS = 20;
  static constexpr uint64_t kDecodedBytesPerS = 16u << 20;
  static constexpr uint64_t kReadPastBytesPerS = 16u << 20;
  static constexpr size_t kHeaderBytes = 6;

  // What `busy` holds: the request outstanding.
  enum Request : uint8_t {
    kNone = 0,
    kSearch = 1,
    kCompactArea = 2,
    kFullArea = 3,
    kFocus = 4,
    kGreeting = 100,
  };
  // Search statuses passed to the search callback.
  enum SearchStatus : int { kSearchAnswered = 0, kSearchOtherReply = 1, kSearchLost = 2 };

  // The last search sent and what came back for it.
  struct SearchResults {
    uint8_t kind = 0;
    std::string text;
    std::vector<uint32_t> ids;
    std::vector<std::string> names;  // parallel to ids; empty for kinds >= 4
  };

  AISClient();
  ~AISClient() override;

  bool BeforeConnect() override;
  void OnConnected() override;
  void OnData(const uint8_t* data, size_t length) override;
  void Tick() override;
  void OnRemoved() override;
  void OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) override;
  void OnConnectionLost(const std::string& host, uint16_t port, const std::string& reason, bool idle) override;
  void OnReplyStalled(const std::string& host, uint16_t port, const std::string& reason) override;
  // The bytes of the frame under way, kept or read past.
  size_t UnfinishedReplyBytes() const override;
  // False for the rest of a second that brought kReadPastBytesPerS beyond
  // the replies decoded.
  bool TakesData() const override;
  SourceWatch& watch() { return watch_; }
  // Frames of the server decoded since the program started: 0 means the
  // server told the program nothing (tools). Any thread.
  uint64_t FramesDecoded() const { return framesDecoded_.load(); }

  // The main chart's scale denominator and visible world rectangle (minimum
  // x, minimum y, maximum x, maximum y in Web-Mercator metres), and the
  // registry's picked target, on every paint. A change makes the next area
  // or focus request due at once. Takes the registry mutex, then (after
  // releasing it) the client's.
  void UpdateView(double scale, const double viewRect[4]) EXCLUDES(mutex_);
  // Queues a name search for the upper-cased query (limit 50), sent before
  // anything else at the next Tick.
  void RequestSearch(const std::string& query) EXCLUDES(mutex_);
  SearchResults GetSearchResults() const EXCLUDES(mutex_);

  // Called on the network thread with a search status; set before the
  // client is registered.
  void SetSearchCallback(std::function<void(int status)> callback) EXCLUDES(mutex_);
  // Called on the network thread after target data was applied.
  void SetUpdateCallback(std::function<void()> callback) EXCLUDES(mutex_);

  // The request outstanding (network thread).
  uint8_t busy() const EXCLUDES(mutex_);

  // Appends the body of an area request for a view rectangle and the cell
  // versions of one map (exposed for tests and tools).
  static void AppendAreaBody(const double viewRect[4], const std::unordered_map<CellKey, uint64_t>& cells,
                             std::vector<uint8_t>& out);
  // Appends a frame header.
  static void AppendHeader(uint32_t payloadBytes, uint16_t type, std::vector<uint8_t>& out);

 protected:
  // Hands a whole request frame to the network manager. Tests override it to
  // see the bytes.
  virtual bool SendFrame(const std::vector<uint8_t>& frame);
  // Drops the connection after a frame that cannot be real; the server is
  // called again after the growing wait.
  virtual void BreakConnection();
  // Tells the network thread that the link proved well. Tests override it.
  virtual void LinkProven();

 private:
  // The frame being read: whether it will be decoded once whole, or how much
  // of it is still to be read past.
  struct FrameUnderWay {
    bool judged = false;  // to be decoded once whole
    uint16_t skipType = 0;
    uint64_t skipTotal = 0;
    uint64_t skipLeft = 0;  // bytes still to read past; 0 when none
  };
  // The replies decoded in the second that began at startMs and their bytes,
  // whether any was dropped, and the bytes read past.
  struct WorkSecond {
    int64_t startMs = -1;
    int replies = 0;
    uint64_t bytes = 0;
    bool dropped = false;
    uint64_t passedBytes = 0;
    // Over at nowMs: a second has passed, or the clock stands before its
    // start (a clock set back must not hold the link's work for good).
    bool Over(int64_t nowMs) const;
  };

  // Reads past the bytes of a frame that is not decoded; returns how many of
  // these it took.
  size_t ReadPast(const uint8_t* data, size_t length, int64_t nowMs);
  // Decodes every whole frame buffered and judges the one under way.
  void ConsumeFrames(int64_t nowMs);
  // Whether the frame whose header and first payload bytes (`got`) have come
  // is decoded: false for a full reply beyond the inflate bound and for
  // replies beyond the second's work, which are read past. Said once.
  bool Decodes(uint16_t type, uint32_t payloadBytes, std::span<const uint8_t> got, int64_t nowMs);
  // The second under way at nowMs, a new one when the last is over.
  WorkSecond& Second(int64_t nowMs);
  // Counts a reply of `bytes` into the second's work; false when the second
  // has had its due.
  bool TakeWork(uint64_t bytes, int64_t nowMs);
  // Forgets what was received and drops the connection.
  void DropLink();
  // A whole frame of the server has been read, decoded or not.
  void FrameEnded(uint16_t type, bool decoded) EXCLUDES(mutex_);
  // Handles one complete frame; the payload ends the frame.
  void HandleFrame(uint16_t type, std::span<const uint8_t> payload);
  void HandleSearchReply(std::span<const uint8_t> payload) EXCLUDES(mutex_);
  void HandleCompactBatch(std::span<const uint8_t> payload);
  void HandleFullReply(std::span<const uint8_t> payload);
  void HandleFocusReply(std::span<const uint8_t> payload);
  // Says once that a full reply's block is not what it announces.
  void RefuseBlock(uint32_t rawBytes);
  // Applies the decompressed content of a full area reply.
  void ApplyFullRecords(std::span<const uint8_t> block);
  // Finishes a frame: search status (lost when the reply was not decoded),
  // busy cleared.
  void FrameDone(uint16_t type, bool decoded) EXCLUDES(mutex_);
  void NotifyUpdate() EXCLUDES(mutex_);

  // Chooses and builds the next request into `frame` (empty when none).
  void BuildRequest(std::vector<uint8_t>& frame) EXCLUDES(mutex_);
  void BuildSearch(std::vector<uint8_t>& frame) REQUIRES(mutex_);
  void BuildArea(uint8_t type, const double viewRect[4], std::vector<uint8_t>& frame) EXCLUDES(mutex_);

  mutable Mutex mutex_;
  double scale_ GUARDED_BY(mutex_) = 0;
  double viewRect_[4] GUARDED_BY(mutex_) = {0, 0, 0, 0};
  int64_t lastAreaTime_ GUARDED_BY(mutex_) = 0;
  uint32_t focusMmsi_ GUARDED_BY(mutex_);
  uint64_t focusVersion_ GUARDED_BY(mutex_) = 0;
  int64_t lastFocusTime_ GUARDED_BY(mutex_) = 0;
  bool lastWasArea_ GUARDED_BY(mutex_) = false;
  uint8_t busy_ GUARDED_BY(mutex_) = kNone;
  uint8_t pendingSearch_ GUARDED_BY(mutex_) = 0;
  std::string pendingText_ GUARDED_BY(mutex_);
  uint32_t pendingLimit_ GUARDED_BY(mutex_) = 0;
  SearchResults search_ GUARDED_BY(mutex_);
  std::function<void(int)> searchCallback_ GUARDED_BY(mutex_);
  std::function<void()> updateCallback_ GUARDED_BY(mutex_);

  std::vector<uint8_t> receive_;   // network thread only
  std::vector<uint8_t> inflated_;  // network thread only
  bool broken_ = false;            // network thread only: waiting to reconnect
  bool proven_ = false;            // network thread only: a frame decoded on this connection
  std::atomic<uint64_t> framesDecoded_{0};
  FrameUnderWay underWay_;         // network thread only
  WorkSecond second_;              // network thread only
  bool floodSaid_ = false;         // network thread only
  bool inflateSaid_ = false;       // network thread only: a full reply refused, none taken since
  SourceWatch watch_{"target server", false};
};

// The program's one target-server client.
extern AISClient g_aisClient;

}  // namespace Velmar

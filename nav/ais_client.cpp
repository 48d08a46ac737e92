/*
 * Keeps a request and reply conversation with a target server and feeds the answers into the
 * target registry. OnData first passes over the rest of a frame being skipped, then buffers the
 * bytes; ConsumeFrames cuts them into frames, Decodes checks each against size limits and a work
 * budget per second, HandleFrame applies it, and FrameEnded frees the single request slot, busy_,
 * for Tick to fill again. mutex_ guards requests, results and callbacks, and is never held
 * together with the registry mutex. The receive state has no lock and must stay on the thread that
 * delivers the link's events.
 */
#include "nav/ais_client.h"

#include <lz4.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/clock.h"
#include "core/file_util.h"
#include "core/mercator.h"
#include "core/rounding.h"
#include "core/text_util.h"
#include "core/varint.h"
#include "nav/bounded_reader.h"
#include "nav/history_hooks.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"
#include "net/net_manager.h"

namespace Velmar {

AISClient g_aisClient;

namespace {

constexpr uint32_t kSearchLimit = 50;
constexpr uint8_t kNameSearch = 1;
// In a compact record the low 30 bits are the id, and the top bit marks a record that carries no
// position.
constexpr uint32_t kMmsiMask = 0x3FFFFFFFu;
constexpr uint32_t kRefreshOnlyBit = 0x80000000u;
// The low 14 bits of a record's second field are its age, the two above them the signs of its
// position deltas: 0x400A is age 10 with a negative longitude delta.
constexpr uint16_t kAgeMask = 0x3FFF;
constexpr uint16_t kLonNegativeBit = 0x4000;
constexpr uint16_t kLatNegativeBit = 0x8000;
constexpr uint64_t kMaxVersionDelta = 4294967295u;
// An LZ4 block never expands its input more than this.
constexpr uint64_t kLz4MaxRatio = 255;
// The span the link's work is budgeted over.
constexpr int64_t kSecondMs = 1000;

// Lowest byte first, so 0x0102 in four bytes becomes 02 01 00 00. Bits above the given width are
// dropped.
void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// p must have four readable bytes. The casts come before the shifts so that a high top byte is not
// shifted into the sign bit of an int.
uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The interval between area (and focus) requests at a scale.
int64_t RequestIntervalS(double scale) {
  // Exactly 1000000 falls to the next step, 15 s. BuildRequest uses the same strict comparison to
  // choose compact replies.
  if (scale > 1000000) return 30;
  if (scale >= 500000) return 15;
  if (scale >= 300000) return 9;
  if (scale >= 200000) return 6;
  return 3;
}

int32_t ClampMicroDeg(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min() + 1, std::numeric_limits<int32_t>::max() - 1));
}

// Marks a record's cell with the frame's version, once per run of records in
// the same cell.
class CellMarker {
 public:
  CellMarker(std::unordered_map<CellKey, uint64_t>& cells, uint64_t version) : cells_(cells), version_(version) {}
  void Mark(int32_t lonMicroDeg, int32_t latMicroDeg) {
    const CellKey cell = CellKeyOf(lonMicroDeg, latMicroDeg);
    if (cell == last_) return;
    // Creates the entry for a new cell and replaces an existing version whatever its value.
    cells_[cell] = version_;
    last_ = cell;
  }

 private:
  std::unordered_map<CellKey, uint64_t>& cells_;
  const uint64_t version_;
  // No cell has latitude degree 32767.
  CellKey last_ = 0x7FFFFFFFu;
};

// Writes the version groups of the chosen cells, sorted by version and key.
void AppendVersionGroups(std::vector<std::pair<uint64_t, CellKey>>& chosen, std::vector<uint8_t>& out) {
  // Layout: the group count, the lowest version in eight bytes, then per group the version delta,
  // the cell count, the first key and key deltas. Versions 100, 100, 105 with keys 7, 9, 4 give 2,
  // 100, then 0 2 7 2, then 5 1 4. The sort keeps the unsigned deltas from wrapping.
  std::sort(chosen.begin(), chosen.end());
  size_t groups = 0;
  for (size_t i = 0; i < chosen.size(); ++i) {
    if (i == 0 || chosen[i].first != chosen[i - 1].first) ++groups;
  }
  WriteVarint(out, groups);
  if (groups == 0) return;
  uint64_t running = chosen.front().first;
  PutLe(out, running, 8);
  for (size_t begin = 0; begin < chosen.size();) {
    size_t end = begin;
    while (end < chosen.size() && chosen[end].first == chosen[begin].first) ++end;
    // running follows what was sent, not the true version. After a capped step it lies below the
    // version, so the next subtraction still cannot wrap and carries the remainder on.
    const uint64_t delta = std::min(chosen[begin].first - running, kMaxVersionDelta);
    running += delta;
    WriteVarint(out, delta);
    WriteVarint(out, end - begin);
    WriteVarint(out, chosen[begin].second);
    for (size_t i = begin + 1; i < end; ++i) WriteVarint(out, chosen[i].second - chosen[i - 1].second);
    begin = end;
  }
}

}  // namespace

AISClient::AISClient() : NetCli(kIdleTimeoutS), focusMmsi_(kNoMmsi) {}

AISClient::~AISClient() = default;

// Six bytes: the payload length without the header, then the type.
void AISClient::AppendHeader(uint32_t payloadBytes, uint16_t type, std::vector<uint8_t>& out) {
  PutLe(out, payloadBytes, 4);
  PutLe(out, type, 2);
}

bool AISClient::SendFrame(const std::vector<uint8_t>& frame) {
  return NetManager::Instance().Send(this, frame.data(), static_cast<int64_t>(frame.size()));
}

void AISClient::BreakConnection() { NetManager::Instance().Disconnect(this); }

void AISClient::LinkProven() { NetManager::Instance().Proven(this); }

bool AISClient::BeforeConnect() {
  watch_.Attempt();
  // A half-received frame of the previous link must not be joined to the first bytes of this one.
  receive_.clear();
  underWay_ = FrameUnderWay{};
  broken_ = false;
  proven_ = false;
  // The work of a link is counted from its own first frame: a link opened
  // at once after the last (the service switched back on) must not find
  // that link's flood spent its second, its frames read past and the link
  // left unread until the second is over.
  second_ = WorkSecond{};
  std::function<void(int)> lost;
  {
    MutexLock lock(mutex_);
    // A search still waiting belonged to the old link and will get no answer, so its callback is
    // told so.
    if (busy_ == kSearch) lost = searchCallback_;
    lastWasArea_ = false;
    // Holds Tick back until a first frame from the server has ended and FrameDone clears it.
    busy_ = kGreeting;
  }
  // Called after the lock is released, so the callback may use this client's locking methods.
  if (lost) lost(kSearchLost);
  std::vector<uint8_t> greeting;
  AppendHeader(0, kGreeting, greeting);
  SendFrame(greeting);
  return true;
}

void AISClient::OnConnected() {
  // Said connected only once the server answers (FrameEnded): a link that
  // brings no frame is no server to the pilot.
  FollowClient(watch_, this);
}

void AISClient::OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) {
  watch_.Follow(TcpSourceName(host, port));
  watch_.Unreachable(reason);
}

void AISClient::OnConnectionLost(const std::string& host, uint16_t port, const std::string& reason, bool idle) {
  // The closes after the idle limit of a link the server answered on are
  // the client's rhythm, not losses.
  if (idle && proven_) return;
  watch_.Follow(TcpSourceName(host, port));
  if (idle) {
    watch_.Stalled("no frame within " + std::to_string(kIdleTimeoutS) + " s");
  } else if (proven_) {
    watch_.Lost(reason);
  } else {
    // Whether the peer's close or the reset it answers the greeting with is
    // seen first is chance: the line says what the pilot needs, once.
    watch_.Unreachable("the connection ended before the server answered");
  }
}

void AISClient::OnReplyStalled(const std::string& host, uint16_t port, const std::string& reason) {
  watch_.Follow(TcpSourceName(host, port));
  watch_.Stalled(reason);
}

void AISClient::OnRemoved() { watch_.Stop(); }

size_t AISClient::UnfinishedReplyBytes() const {
  // While a frame is being skipped its bytes are not buffered, so the count comes from the totals:
  // 1000 bytes with 300 left means 700 received.
  if (underWay_.skipLeft > 0) return static_cast<size_t>(underWay_.skipTotal - underWay_.skipLeft);
  return receive_.size();
}

bool AISClient::TakesData() const {
  // Once the second's allowance of skipped bytes is used up, reading pauses until that second is
  // over. This only asks; Second starts the new window.
  return second_.passedBytes < kReadPastBytesPerS || second_.Over(GetClock().SteadyMs());
}

void AISClient::OnData(const uint8_t* data, size_t length) {
  // After DropLink, bytes still arriving from the old link are ignored until BeforeConnect clears
  // the flag.
  if (broken_) return;
  const int64_t nowMs = GetClock().SteadyMs();
  const size_t passed = ReadPast(data, length, nowMs);
  // Only bytes after the skipped frame reach the buffer, so it starts at a frame header.
  receive_.insert(receive_.end(), data + passed, data + length);
  ConsumeFrames(nowMs);
  if (broken_) return;
  // With a header or more left over, another reply is still arriving, and the next request waits
  // for it.
  if (receive_.size() < kHeaderBytes) Tick();
}

size_t AISClient::ReadPast(const uint8_t* data, size_t length, int64_t nowMs) {
  if (underWay_.skipLeft == 0) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(underWay_.skipLeft, length));
  underWay_.skipLeft -= n;
  Second(nowMs).passedBytes += n;
  // The last skipped byte ends the frame as not decoded, which frees the request slot.
  if (underWay_.skipLeft == 0) FrameEnded(underWay_.skipType, false);
  return n;
}

void AISClient::ConsumeFrames(int64_t nowMs) {
  // Finished frames only move head; the buffer is shifted once at the end and not per frame.
  size_t head = 0;
  for (;;) {
    const size_t held = receive_.size() - head;
    if (held < kHeaderBytes) break;
    const uint32_t payloadBytes = GetLe32(receive_.data() + head);
    const uint16_t type = static_cast<uint16_t>(receive_[head + 4] | receive_[head + 5] << 8);
    if (payloadBytes > kMaxFrameBytes) {
      // No reply is that long: the stream is out of step or the peer is not
      // the target server. Start again on a fresh connection.
      watch_.Refused("a frame announcing more than " + ByteCountText(kMaxFrameBytes) + ", longer than any reply");
      // This empties receive_, so head no longer fits it and the erase at the end must not run.
      DropLink();
      return;
    }
    const std::span<const uint8_t> got(receive_.data() + head + kHeaderBytes,
                                       std::min<size_t>(held - kHeaderBytes, payloadBytes));
    // A full reply is judged by the size it announces, its first four bytes.
    if (!underWay_.judged && type == kFullArea && got.size() < std::min<uint32_t>(payloadBytes, 4)) break;
    // A frame is judged once: judged stays set while the rest arrives, so the budget is not
    // charged again for each piece.
    if (!underWay_.judged && !Decodes(type, payloadBytes, got, nowMs)) {
      const uint64_t frameBytes = kHeaderBytes + uint64_t{payloadBytes};
      // Counts only bytes that belong to this frame. With 500 held of a frame of 800, 500 are
      // counted here, and the other 300 are left for ReadPast.
      Second(nowMs).passedBytes += std::min<uint64_t>(held, frameBytes);
      if (held >= frameBytes) {
        head += frameBytes;
        FrameEnded(type, false);
        continue;
      }
      underWay_.skipType = type;
      underWay_.skipTotal = frameBytes;
      underWay_.skipLeft = frameBytes - held;
      // The held bytes all belong to the frame being skipped, so the whole buffer goes.
      head = receive_.size();
      break;
    }
    underWay_.judged = true;
    if (got.size() < payloadBytes) break;
    // got points into receive_, so the handler has to finish with it before the erase below.
    HandleFrame(type, got);
    head += kHeaderBytes + payloadBytes;
    // Comes after the handler, so a search callback finds the results in place.
    FrameEnded(type, true);
  }
  receive_.erase(receive_.begin(), receive_.begin() + static_cast<ptrdiff_t>(head));
}

bool AISClient::Decodes(uint16_t type, uint32_t payloadBytes, std::span<const uint8_t> got, int64_t nowMs) {
  // Other types cost nothing and are let through; HandleFrame then ignores them.
  if (type != kSearch && type != kCompactArea && type != kFullArea && type != kFocus) return true;
  // The cost is the packed size plus, for a full reply, the announced inflated size: 1000 bytes
  // announcing 9000 cost 10000.
  uint64_t cost = payloadBytes;
  if (type == kFullArea && got.size() >= 4) {
    const uint32_t rawBytes = GetLe32(got.data());
    if (rawBytes > kMaxInflatedBytes) {
      // Noted once, then kept quiet until a full reply inflates correctly.
      if (!inflateSaid_) {
        watch_.Note("full reply refused: it would inflate to " + ByteCountText(rawBytes) + ", more than " +
                    ByteCountText(kMaxInflatedBytes));
      }
      inflateSaid_ = true;
      return false;
    }
    cost += rawBytes;
  }
  if (TakeWork(cost, nowMs)) return true;
  if (!floodSaid_) {
    watch_.Note("more than " + std::to_string(kRepliesPerS) + " replies or " + ByteCountText(kDecodedBytesPerS) +
                " to decode in a second: the rest of such a second is read and dropped");
  }
  floodSaid_ = true;
  return false;
}

bool AISClient::WorkSecond::Over(int64_t nowMs) const {
  // A negative start means no second has begun; a clock reading before the start also begins a new
  // one.
  return startMs < 0 || nowMs < startMs || nowMs - startMs >= kSecondMs;
}

AISClient::WorkSecond& AISClient::Second(int64_t nowMs) {
  if (second_.Over(nowMs)) {
    // A second that dropped nothing, or a pause after it, ends a flood.
    if (!second_.dropped || nowMs - second_.startMs >= 2 * kSecondMs) floodSaid_ = false;
    // The flood test above reads the old window, so the reset has to follow it. The new second
    // begins at this call, not on a whole clock second.
    second_ = WorkSecond{};
    second_.startMs = nowMs;
  }
  return second_;
}

bool AISClient::TakeWork(uint64_t bytes, int64_t nowMs) {
  WorkSecond& second = Second(nowMs);
  // Checked before the cost is added, so the reply that crosses the byte limit is still taken, and
  // the next one is refused.
  if (second.replies >= kRepliesPerS || second.bytes >= kDecodedBytesPerS) {
    second.dropped = true;
    return false;
  }
  ++second.replies;
  second.bytes += bytes;
  return true;
}

void AISClient::FrameEnded(uint16_t type, bool decoded) {
  // The next frame must be judged afresh. A frame that was only skipped does not prove the link.
  underWay_.judged = false;
  if (decoded) framesDecoded_.fetch_add(1);
  if (decoded && !proven_) {
    // The first frame decoded proves the link well: the network thread's
    // growing wait starts afresh, and the server is said connected.
    proven_ = true;
    LinkProven();
    watch_.Connected();
  }
  FrameDone(type, decoded);
}

void AISClient::DropLink() {
  receive_.clear();
  underWay_ = FrameUnderWay{};
  // Set before disconnecting, so nothing delivered from then on is read.
  broken_ = true;
  BreakConnection();
}

void AISClient::HandleFrame(uint16_t type, std::span<const uint8_t> payload) {
  switch (type) {
    case kSearch: HandleSearchReply(payload); break;
    case kCompactArea: HandleCompactBatch(payload); break;
    case kFullArea: HandleFullReply(payload); break;
    case kFocus: HandleFocusReply(payload); break;
    default: break;  // skipped by its length
  }
}

void AISClient::FrameDone(uint16_t type, bool decoded) {
  std::function<void(int)> callback;
  {
    MutexLock lock(mutex_);
    // Any frame that ends frees the slot, whatever its type. A waiting search learns whether its
    // own reply came, another type came, or the frame was dropped. The callback is copied under
    // the lock and called outside it.
    if (busy_ == kSearch) callback = searchCallback_;
    busy_ = kNone;
  }
  if (!callback) return;
  if (!decoded) {
    callback(kSearchLost);
  } else {
    callback(type == kSearch ? kSearchAnswered : kSearchOtherReply);
  }
}

void AISClient::NotifyUpdate() {
  std::function<void()> callback;
  {
    MutexLock lock(mutex_);
    callback = updateCallback_;
  }
  if (callback) callback();
}

void AISClient::HandleSearchReply(std::span<const uint8_t> payload) {
  BoundedReader in(payload, 0);
  const uint32_t count = in.Le<uint32_t>();
  const uint8_t kind = in.Le<uint8_t>();
  MutexLock lock(mutex_);
  // count is the sender's figure; the loop ends as soon as the payload runs out. Entries are
  // appended to lists that BuildSearch emptied.
  for (uint32_t i = 0; i < count && in.ok(); ++i) {
    const uint32_t mmsi = in.Le<uint32_t>();
    // From kind 4 on the reply lists ids only, and names stays empty.
    if (kind >= 4) {
      if (in.ok()) search_.ids.push_back(mmsi);
      continue;
    }
    const uint8_t n = in.Le<uint8_t>();
    const std::string_view name = in.Chars(n);
    // Checked before either push, so ids and names keep the same length.
    if (!in.ok()) break;
    search_.ids.push_back(mmsi);
    search_.names.emplace_back(name);
  }
}

void AISClient::HandleCompactBatch(std::span<const uint8_t> payload) {
  BoundedReader in(payload, 0);
  const uint64_t version = in.Le<uint64_t>();
  const uint32_t count = in.Le<uint32_t>();
  if (!in.ok()) return;
  const Mercator proj = Mercator::Wgs84();
  const int64_t now = History::Now();
  {
    // The batch is applied under one lock. A payload that ends early keeps the records already
    // read.
    TargetRegistry& reg = g_targetRegistry;
    MutexLock lock(reg.mutex);
    CellMarker cells(reg.overviewCells, version);
    int64_t lon = 0;
    int64_t lat = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t id = in.Le<uint32_t>();
      const uint16_t value = in.Le<uint16_t>();
      if (!in.ok()) break;
      const uint32_t mmsi = id & kMmsiMask;
      const int64_t time = now - (value & kAgeMask);
      // Such a record only renews the time of a target already known and leaves the running
      // position untouched.
      if (id & kRefreshOnlyBit) {
        if (CompactTarget* c = reg.FindCompact(mmsi)) {
          c->time = time;
          cells.Mark(c->lon, c->lat);
        }
        continue;
      }
      // The varints are read straight from the payload, and the reader is then moved on by the
      // same number of bytes.
      size_t pos = in.pos();
      uint32_t dLon = 0;
      uint32_t dLat = 0;
      if (!ReadVarint32(payload.data(), pos, payload.size(), dLon) ||
          !ReadVarint32(payload.data(), pos, payload.size(), dLat)) {
        break;
      }
      in.Skip(pos - in.pos());
      // Positions are sums of deltas over the batch: 12000000 and then 500 with the negative bit
      // give 12.0 and 11.9995 degrees.
      lon += (value & kLonNegativeBit) ? -static_cast<int64_t>(dLon) : static_cast<int64_t>(dLon);
      lat += (value & kLatNegativeBit) ? -static_cast<int64_t>(dLat) : static_cast<int64_t>(dLat);
      CompactTarget* c = reg.GetOrCreateCompact(mmsi);
      // Skipped only after the sums have moved, since later records build on them.
      if (c == nullptr) continue;
      c->time = time;
      // Only the stored value is clamped; the running sum is left as it is.
      c->lon = ClampMicroDeg(lon);
      c->lat = ClampMicroDeg(lat);
      proj.Forward(c->lon / 1e6, c->lat / 1e6, c->x, c->y);
      cells.Mark(c->lon, c->lat);
    }
  }
  NotifyUpdate();
}

void AISClient::HandleFullReply(std::span<const uint8_t> payload) {
  BoundedReader head(payload, 0);
  const uint32_t rawBytes = head.Le<uint32_t>();
  if (!head.ok()) return;
  // Cannot wrap: the reader has just taken four bytes.
  const size_t packedBytes = payload.size() - 4;
  // The announced size is the peer's word: never allocate more than the
  // block could decompress to. The decompression stops where the announced
  // size ends, so a block that would inflate further is never inflated whole.
  if (rawBytes > kMaxInflatedBytes || rawBytes > packedBytes * kLz4MaxRatio + 16) return RefuseBlock(rawBytes);
  // A member, so its memory is reused from one reply to the next.
  inflated_.resize(rawBytes);
  const int got =
      LZ4_decompress_safe(reinterpret_cast<const char*>(payload.data() + 4), reinterpret_cast<char*>(inflated_.data()),
                          static_cast<int>(packedBytes), static_cast<int>(rawBytes));
  // A block that ends short of the announced size is refused too, so stale bytes of an earlier
  // reply are never parsed.
  if (got < 0 || static_cast<uint32_t>(got) != rawBytes) return RefuseBlock(rawBytes);
  inflateSaid_ = false;
  ApplyFullRecords(inflated_);
}

void AISClient::RefuseBlock(uint32_t rawBytes) {
  if (!inflateSaid_) {
    watch_.Note("full reply dropped: its block does not inflate to the " + std::to_string(rawBytes) +
                " bytes it announces");
  }
  inflateSaid_ = true;
}

void AISClient::ApplyFullRecords(std::span<const uint8_t> block) {
  BoundedReader in(block, 0);
  const uint64_t version = in.Le<uint64_t>();
  const uint32_t ships = in.Le<uint32_t>();
  const uint32_t atons = in.Le<uint32_t>();
  if (!in.ok()) return;
  const Mercator proj = Mercator::Wgs84();
  const uint32_t ownMmsi = g_ownShip.ownMmsi.load();
  std::optional<Target> ownCopy;
  size_t pos = in.pos();
  {
    TargetRegistry& reg = g_targetRegistry;
    MutexLock lock(reg.mutex);
    CellMarker cells(reg.detailCells, version);
    // ReadServerRecord moves pos along, and the next record starts wherever it stops. pos must not
    // pass the end of the block, or this unsigned subtraction wraps.
    for (uint32_t i = 0; i < ships && block.size() - pos >= 4; ++i) {
      const uint32_t mmsi = GetLe32(block.data() + pos);
      pos += 4;
      Target* t = reg.GetOrCreate(mmsi);
      if (t == nullptr) return;  // a null target ends the frame
      // The name index follows the server's names too, so a target that goes
      // leaves no entry behind under a name it no longer has.
      bool accepted = false;
      reg.ChangeNamed(*t, [&](Target& target) { accepted = target.ReadServerRecord(block, pos, proj, true); });
      // Only accepted records mark their cell with this version, which a later area request
      // reports as held.
      if (accepted) cells.Mark(t->lon, t->lat);
      // Copied under the registry lock and applied after its release, so ApplyTargetRecord does
      // not run with the registry locked. A repeated record replaces the copy.
      if (mmsi == ownMmsi && ownMmsi != kNoMmsi) ownCopy.emplace(*t);
    }
    for (uint32_t i = 0; i < atons && block.size() - pos >= 4; ++i) {
      const uint32_t mmsi = GetLe32(block.data() + pos);
      pos += 4;
      AtoNRecord* a = reg.GetOrCreateAtoN(mmsi);
      // Unlike the ship loop, this still lets the own-ship copy and the update notice go ahead.
      if (a == nullptr) break;
      if (a->ReadServerRecord(block, pos, proj)) cells.Mark(a->lon, a->lat);
    }
  }
  if (ownCopy) g_ownShip.ApplyTargetRecord(*ownCopy);
  NotifyUpdate();
}

void AISClient::HandleFocusReply(std::span<const uint8_t> payload) {
  BoundedReader in(payload, 0);
  const uint64_t version = in.Le<uint64_t>();
  const uint32_t mmsi = in.Le<uint32_t>();
  if (!in.ok()) return;
  {
    MutexLock lock(mutex_);
    // Sent back in the next focus request. The lock is released before the registry's is taken.
    focusVersion_ = version;
  }
  // A reply without a target only updates the version, with no update notice.
  if (mmsi == kNoMmsi) return;
  const uint32_t ownMmsi = g_ownShip.ownMmsi.load();
  std::optional<Target> ownCopy;
  {
    TargetRegistry& reg = g_targetRegistry;
    MutexLock lock(reg.mutex);
    size_t pos = in.pos();
    Target* t = reg.GetOrCreate(mmsi);
    if (t == nullptr) return;
    reg.ChangeNamed(*t, [&](Target& target) { target.ReadServerRecord(payload, pos, Mercator::Wgs84(), false); });
    if (mmsi == ownMmsi) ownCopy.emplace(*t);
  }
  if (ownCopy) g_ownShip.ApplyTargetRecord(*ownCopy);
  NotifyUpdate();
}

void AISClient::Tick() {
  watch_.Check();
  {
    MutexLock lock(mutex_);
    // One request at a time: nothing new is built until the reply to the last has ended.
    if (busy_ != kNone) return;
  }
  int32_t state = kNetClosed;
  if (NetManager::Instance().GetState(this, state) && state != kNetConnected) return;
  std::vector<uint8_t> frame;
  BuildRequest(frame);
  if (!frame.empty()) SendFrame(frame);
}

void AISClient::BuildRequest(std::vector<uint8_t>& frame) {
  const int64_t now = GetClock().CalendarSeconds();
  uint8_t areaType = kNone;
  double rect[4];
  {
    MutexLock lock(mutex_);
    // A search goes before area and focus requests, and goes out even while no scale is set.
    if (pendingSearch_ != 0 && !pendingText_.empty()) {
      BuildSearch(frame);
      return;
    }
    if (std::fabs(scale_) < 1e-6) return;
    const int64_t interval = RequestIntervalS(scale_);
    // Strictly more than the interval: at scale 400000 (9 s) a request made at second 100 is due
    // again at 110.
    const bool focusDue = focusMmsi_ != kNoMmsi && now - lastFocusTime_ > interval;
    const bool haveView = viewRect_[0] != 0 || viewRect_[1] != 0 || viewRect_[2] != 0 || viewRect_[3] != 0;
    const bool areaDue = haveView && now - lastAreaTime_ > interval;
    // When both are due they take turns: the area goes first if the last request was not an area,
    // the focus otherwise.
    if (focusDue && !(areaDue && !lastWasArea_)) {
      lastFocusTime_ = now;
      lastWasArea_ = false;
      busy_ = kFocus;
      AppendHeader(12, kFocus, frame);
      PutLe(frame, focusMmsi_, 4);
      PutLe(frame, focusVersion_, 8);
      return;
    }
    if (!areaDue) return;
    lastAreaTime_ = now;
    lastWasArea_ = true;
    areaType = scale_ > 1000000 ? kCompactArea : kFullArea;
    busy_ = areaType;
    // Copied so that mutex_ is released before BuildArea locks the registry.
    std::copy(viewRect_, viewRect_ + 4, rect);
  }
  BuildArea(areaType, rect, frame);
}

// Requires mutex_. Clearing the pending fields makes a search go out once, and emptying the lists
// drops the results of the one before.
void AISClient::BuildSearch(std::vector<uint8_t>& frame) {
  search_.kind = pendingSearch_;
  search_.text = std::move(pendingText_);
  const uint32_t limit = pendingLimit_;
  pendingSearch_ = 0;
  pendingText_.clear();
  pendingLimit_ = 0;
  search_.ids.clear();
  search_.names.clear();
  busy_ = kSearch;
  const size_t n = search_.text.size() % 256;
  AppendHeader(static_cast<uint32_t>(2 + n + 4), kSearch, frame);
  frame.push_back(search_.kind);
  frame.push_back(static_cast<uint8_t>(n));
  frame.insert(frame.end(), search_.text.begin(), search_.text.begin() + static_cast<ptrdiff_t>(n));
  PutLe(frame, limit, 4);
}

void AISClient::BuildArea(uint8_t type, const double viewRect[4], std::vector<uint8_t>& frame) {
  std::vector<uint8_t> body;
  {
    TargetRegistry& reg = g_targetRegistry;
    MutexLock lock(reg.mutex);
    // Compact and full replies keep separate cell versions, since holding a cell's overview says
    // nothing about its detail. The body is built first because the header needs its length.
    AppendAreaBody(viewRect, type == kCompactArea ? reg.overviewCells : reg.detailCells, body);
  }
  AppendHeader(static_cast<uint32_t>(body.size()), type, frame);
  frame.insert(frame.end(), body.begin(), body.end());
}

void AISClient::AppendAreaBody(const double viewRect[4], const std::unordered_map<CellKey, uint64_t>& cells,
                               std::vector<uint8_t>& out) {
  const Mercator proj = Mercator::Wgs84();
  double lon0 = 0, lat0 = 0, lon1 = 0, lat1 = 0;
  proj.Inverse(viewRect[0], viewRect[1], lon0, lat0);
  proj.Inverse(viewRect[2], viewRect[3], lon1, lat1);
  const CellKey minCell = CellKeyOf(RoundHalfAwayI32(lon0 * 1e6), RoundHalfAwayI32(lat0 * 1e6));
  const CellKey maxCell = CellKeyOf(RoundHalfAwayI32(lon1 * 1e6), RoundHalfAwayI32(lat1 * 1e6));
  // The range is the cells wholly inside the view: the edge cells, only
  // partly seen, are asked for whole.
  const int loLon = CellLonDeg(minCell) + 1;
  const int loLat = CellLatDeg(minCell) + 1;
  const int hiLon = CellLonDeg(maxCell) - 1;
  const int hiLat = CellLatDeg(maxCell) - 1;
  // Corner cells at degrees 10 and 14 send 11 and 13. With both corners in degree 10 the range is
  // 11 to 9, so no cell is chosen. Negative degrees go out in two's complement: -5 as 65531.
  PutLe(out, static_cast<uint16_t>(loLon), 2);
  PutLe(out, static_cast<uint16_t>(loLat), 2);
  PutLe(out, static_cast<uint16_t>(hiLon), 2);
  PutLe(out, static_cast<uint16_t>(hiLat), 2);
  // The version comes first in the pair, so sorting brings cells of equal version together.
  std::vector<std::pair<uint64_t, CellKey>> chosen;
  for (const auto& [cell, version] : cells) {
    const int lon = CellLonDeg(cell);
    const int lat = CellLatDeg(cell);
    if (lon >= loLon && lon <= hiLon && lat >= loLat && lat <= hiLat) chosen.emplace_back(version, cell);
  }
  AppendVersionGroups(chosen, out);
}

void AISClient::UpdateView(double scale, const double viewRect[4]) {
  uint32_t picked = kNoMmsi;
  {
    // Read and released before mutex_ is taken, which keeps the two locks apart.
    MutexLock lock(g_targetRegistry.mutex);
    picked = g_targetRegistry.pickedMmsi;
  }
  MutexLock lock(mutex_);
  // Compared with the last stored view, so small movements add up until they count. A real change
  // sets the area time to 0, which makes a request due at the next Tick.
  bool changed = std::fabs(scale - scale_) > 1e-6;
  for (int i = 0; i < 4; ++i) changed = changed || std::fabs(viewRect[i] - viewRect_[i]) > 1e-6;
  if (changed) {
    scale_ = scale;
    std::copy(viewRect, viewRect + 4, viewRect_);
    lastAreaTime_ = 0;
  }
  if (picked != focusMmsi_) {
    focusMmsi_ = picked;
    // The version belonged to the previous target, so a new one starts from 0 and is due at once.
    focusVersion_ = 0;
    lastFocusTime_ = 0;
  }
}

void AISClient::RequestSearch(const std::string& query) {
  // Only queues the search; Tick sends it once the slot is free. A newer query replaces one not
  // yet sent, and an empty one is not sent.
  MutexLock lock(mutex_);
  pendingSearch_ = kNameSearch;
  pendingText_ = query;
  for (char& c : pendingText_) c = static_cast<char>(ToUpperAscii(static_cast<unsigned char>(c)));
  pendingLimit_ = kSearchLimit;
}

AISClient::SearchResults AISClient::GetSearchResults() const {
  MutexLock lock(mutex_);
  // A copy made under the lock, so the caller can read it while replies arrive.
  return search_;
}

void AISClient::SetSearchCallback(std::function<void(int status)> callback) {
  MutexLock lock(mutex_);
  // A callback copied out just before this change may still run once after it.
  searchCallback_ = std::move(callback);
}

void AISClient::SetUpdateCallback(std::function<void()> callback) {
  MutexLock lock(mutex_);
  updateCallback_ = std::move(callback);
}

uint8_t AISClient::busy() const {
  MutexLock lock(mutex_);
  return busy_;
}

}  // namespace Velmar

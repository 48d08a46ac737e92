#include "net/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "core/bounded_append.h"

namespace Velmar {

namespace {
constexpr size_t kGrowBytes = 1024;
constexpr int kGzipOnlyWindowBits = 31;    // 15-bit window, gzip wrapper required
constexpr int kZlibOrGzipWindowBits = 47;  // 15-bit window, either wrapper
}  // namespace

uint32_t Inflate(const uint8_t* data, size_t length, std::vector<uint8_t>& out, size_t maxBytes) {
  if (data == nullptr && length != 0) return 0;
  z_stream zs{};
  if (inflateInit2(&zs, kGzipOnlyWindowBits) != Z_OK) return 0;
  if (out.empty()) out.resize(kGrowBytes);

  // zlib counts in 32-bit units; feed very large inputs in slices.
  size_t inputLeft = length;
  const uint8_t* next = data;
  size_t written = 0;
  uint32_t result = 0;
  // One byte past the bound tells a result over it from one that fills it.
  const size_t limit = maxBytes == SIZE_MAX ? SIZE_MAX : maxBytes + 1;
  for (;;) {
    if (zs.avail_in == 0 && inputLeft > 0) {
      const size_t slice = inputLeft > UINT_MAX ? UINT_MAX : inputLeft;
      zs.next_in = const_cast<Bytef*>(next);
      zs.avail_in = static_cast<uInt>(slice);
      next += slice;
      inputLeft -= slice;
    }
    if (written >= limit) break;  // more than the caller takes
    if (written == out.size()) {
      // Room for a step more, never doubled past the bound.
      ReserveBounded(out, out.size() + kGrowBytes, limit == SIZE_MAX ? 0 : limit + kGrowBytes);
      out.resize(out.size() + kGrowBytes, 0);
    }
    const size_t space = std::min(out.size(), limit) - written;
    zs.next_out = out.data() + written;
    zs.avail_out = static_cast<uInt>(space > UINT_MAX ? UINT_MAX : space);
    const uInt before = zs.avail_out;
    const int flush = (zs.avail_in == 0 && inputLeft == 0) ? Z_FINISH : Z_NO_FLUSH;
    const int rc = inflate(&zs, flush);
    written += before - zs.avail_out;
    if (rc == Z_STREAM_END) {
      result = written > UINT32_MAX || written > maxBytes ? 0 : static_cast<uint32_t>(written);
      break;
    }
    // Z_OK means progress was made; Z_BUF_ERROR with the output full is zlib
    // asking for room. Anything else is damaged, truncated or not gzip.
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && zs.avail_out == 0) continue;
    break;
  }
  inflateEnd(&zs);
  return result;
}

struct StreamInflater::State {
  z_stream stream{};
  bool active = false;
  bool fed = false;
  bool ended = false;
  uint64_t total = 0;
  uint64_t trailing = 0;
  Bytef out[kPieceBytes];
};

StreamInflater::StreamInflater(Wrapper wrapper) : wrapper_(wrapper), state_(std::make_unique<State>()) {}

StreamInflater::~StreamInflater() { End(); }

bool StreamInflater::Begin() {
  End();
  State& s = *state_;
  s.stream = z_stream{};
  s.fed = false;
  s.ended = false;
  s.total = 0;
  s.trailing = 0;
  s.active = inflateInit2(&s.stream, wrapper_ == Wrapper::kGzip ? kGzipOnlyWindowBits : kZlibOrGzipWindowBits) == Z_OK;
  return s.active;
}

void StreamInflater::End() {
  if (state_->active) inflateEnd(&state_->stream);
  state_->active = false;
}

bool StreamInflater::active() const { return state_->active; }
bool StreamInflater::ended() const { return state_->ended; }
bool StreamInflater::fed() const { return state_->fed; }
uint64_t StreamInflater::total() const { return state_->total; }
uint64_t StreamInflater::trailingBytes() const { return state_->trailing; }

bool StreamInflater::Feed(const uint8_t* data, size_t count, const Sink& sink) {
  State& s = *state_;
  if (!s.active || (data == nullptr && count != 0)) return false;
  while (count > 0) {
    s.fed = true;
    if (s.ended) {
      s.trailing += count;
      return true;
    }
    const uInt step = count > UINT_MAX ? UINT_MAX : static_cast<uInt>(count);
    s.stream.next_in = const_cast<Bytef*>(data);
    s.stream.avail_in = step;
    data += step;
    count -= step;
    // Inflates what this step holds, a piece of output at a time.
    do {
      s.stream.next_out = s.out;
      s.stream.avail_out = sizeof(s.out);
      const int rc = inflate(&s.stream, Z_NO_FLUSH);
      const size_t produced = sizeof(s.out) - s.stream.avail_out;
      if (produced > 0) {
        s.total += produced;
        if (!sink(s.out, produced)) return false;
      }
      if (rc == Z_STREAM_END) {
        s.ended = true;
        s.trailing += s.stream.avail_in;
        break;
      }
      if (rc == Z_BUF_ERROR && s.stream.avail_in == 0) break;  // all taken, nothing pending
      if (rc != Z_OK) return false;
    } while (s.stream.avail_in > 0 || s.stream.avail_out == 0);
  }
  return true;
}

}  // namespace Velmar

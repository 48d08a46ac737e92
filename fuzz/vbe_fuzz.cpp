// Reads arbitrary bytes as one cloud value with every reader. A complete
// value is rebuilt through the writer; the rebuilt encoding must measure to
// its own size and rebuild to the same bytes again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cloud/vbe_array.h"
#include "cloud/vbe_bounds.h"
#include "cloud/vbe_slice.h"
#include "cloud/vbe_writer.h"

namespace {

namespace VBE = Velmar::VBE;

constexpr int kMaxDepth = 200;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Copies the value into the writer; false when an element is bad.
bool Rebuild(const VBE::Slice& v, VBE::Writer& w, int depth) {
  VBE::Header h;
  const VBE::Measured m = VBE::MeasureHeader(v, h);
  if (m.status != VBE::MeasureStatus::kComplete || depth > kMaxDepth) return false;
  Check(m.size <= v.length());
  std::string text;
  bool flag = false;
  switch (h.type) {
    case VBE::kNil: w.Command('N'); return true;
    case VBE::kBool:
      Check(VBE::TryGetBool(v, flag));
      w.WriteBool(flag);
      return true;
    case VBE::kInt:
      Check(v.IsInt());
      w.WriteInt(v.GetInt());
      return true;
    case VBE::kUInt:
      Check(v.IsUInt());
      w.WriteUInt(v.GetUInt());
      return true;
    case VBE::kText:
      Check(VBE::GetString(v, text));
      Check(text.size() == h.payloadLength);
      w.WriteText(text);
      return true;
    case VBE::kBytes: {
      const std::vector<uint8_t> b = v.GetBytes().ToBytes();
      Check(b.size() == h.payloadLength);
      w.WriteBytes(b.data(), b.size());
      return true;
    }
    default: {
      const VBE::Array a(v);
      Check(!a.empty() && a.payloadLength() == h.payloadLength);
      w.Command('A');
      for (uint32_t i = 0; i < a.Count(); ++i) {
        const VBE::Slice e = a.At(i);
        Check(e.data() >= a.payload() && e.data() + e.length() == a.payload() + a.payloadLength());
        if (!Rebuild(e, w, depth + 1)) return false;
      }
      w.Command('C');
      return true;
    }
  }
}

void ReadEverything(const VBE::Slice& v) {
  (void)v.GetInt();
  (void)v.GetUInt();
  (void)v.GetBool();
  (void)v.GetText();
  (void)v.GetBytes();
  (void)(v.IsInt() || v.IsUInt() || v.IsText() || v.IsBytes() || v.IsArray());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const VBE::Slice v(data, static_cast<uint32_t>(size));
  ReadEverything(v);
  // What a beginning of the value holds, the value holds too: a beginning
  // refused means the value is.
  const VBE::Bounds bounds{4, 8, 16};
  const bool within = VBE::CheckBounds(v, bounds).empty();
  for (uint32_t n = 0; n < size && n < 256; ++n) {
    if (!VBE::CheckBounds(VBE::Slice(data, n), bounds).empty()) Check(!within);
  }
  // The bytes after a whole value are the next value's: they change nothing.
  const VBE::Measured whole = VBE::Measure(v);
  if (whole.status == VBE::MeasureStatus::kComplete) {
    Check(VBE::CheckBounds(VBE::Slice(data, whole.size), bounds) == VBE::CheckBounds(v, bounds));
  }
  VBE::Writer first;
  first.Reset();
  if (!Rebuild(v, first, 0)) return 0;
  const std::vector<uint8_t> once = *VBE::Finish(first);
  const VBE::Slice rebuilt(once.data(), static_cast<uint32_t>(once.size()));
  const VBE::Measured m = VBE::Measure(rebuilt);
  Check(m.status == VBE::MeasureStatus::kComplete && m.size == once.size());
  VBE::Writer second;
  second.Reset();
  Check(Rebuild(rebuilt, second, 0));
  Check(*VBE::Finish(second) == once);
  return 0;
}

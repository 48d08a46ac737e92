/*
 * Packs a raster of 2-byte or 4-byte pixels into run codes that index a small palette, and unpacks
 * it again. The packed form is the runs, zero padding, the palette and its entry count in the last
 * byte, so the reader works back from the end to find where the runs stop. A raster of one colour
 * is stored as that single pixel. Width, height, stride and pixel size are not stored, so both
 * directions need the same RasterPack values. Row padding is not kept and comes back as zeros.
 */
#include "view/raster_pack.h"

#include <algorithm>
#include <cstring>

namespace Velmar {

namespace {

constexpr int32_t kHashSlots = 256;  // four times the palette, so probes stay short

// Copies bytes instead of casting the pointer, so p needs no alignment; the value is read in the
// machine's own byte order.
template <typename Pixel>
Pixel LoadPixel(const uint8_t* p) {
  Pixel v;
  std::memcpy(&v, p, sizeof(Pixel));
  return v;
}

// The palette being built, with a small open-addressed table from pixel value
// to index.
template <typename Pixel>
class PaletteBuilder {
 public:
  // Sets every byte to 0xFF, which reads as -1 in an int8_t and marks the slot as empty.
  PaletteBuilder() { std::memset(slots_, -1, sizeof(slots_)); }

  // Returns the index of the value, appending it when new; -1 when the
  // palette is full.
  int32_t IndexOf(Pixel value) {
    // Slots are never freed and the palette fills at most a quarter of them, so the probe is sure
    // to meet the value or an empty slot.
    uint32_t slot = Hash(value);
    for (;;) {
      const int32_t index = slots_[slot];
      if (index < 0) break;
      if (values_[index] == value) return index;
      slot = (slot + 1) % kHashSlots;
    }
    // Tested only after the probe, so a full palette still finds the values it already holds.
    if (count_ == RasterPack::kMaxPaletteEntries) return -1;
    values_[count_] = value;
    slots_[slot] = static_cast<int8_t>(count_);
    return count_++;
  }

  int32_t count() const { return count_; }
  Pixel value(int32_t index) const { return values_[index]; }

 private:
  // Keeps the top 8 of 32 bits, giving 0 to 255; the shift has to change together with kHashSlots.
  static uint32_t Hash(Pixel value) { return (static_cast<uint32_t>(value) * 0x9E3779B1u) >> 24; }

  Pixel values_[RasterPack::kMaxPaletteEntries] = {};
  int8_t slots_[kHashSlots];
  int32_t count_ = 0;
};

// Returns the first x from x on whose pixel differs from value, or width.
// Eight bytes are compared at a time: runs are long in chart tiles.
template <typename Pixel>
int32_t RunEnd(const uint8_t* row, int32_t x, int32_t width, Pixel value) {
  constexpr int32_t kPerWord = static_cast<int32_t>(sizeof(uint64_t) / sizeof(Pixel));
  // Repeats the pixel across the word: 0x1234 becomes 0x1234123412341234. Since all the copies are
  // equal, byte order does not matter to the comparison.
  uint64_t word = value;
  for (int32_t i = 1; i < kPerWord; ++i) word = (word << (8 * sizeof(Pixel))) | value;
  while (x + kPerWord <= width && LoadPixel<uint64_t>(row + static_cast<size_t>(x) * sizeof(Pixel)) == word) {
    x += kPerWord;
  }
  while (x < width && LoadPixel<Pixel>(row + static_cast<size_t>(x) * sizeof(Pixel)) == value) ++x;
  return x;
}

// Appends bytes to the packed output, refusing to pass its capacity.
class PackWriter {
 public:
  PackWriter(uint8_t* out, int32_t capacity) : out_(out), capacity_(capacity) {}

  bool Put(uint8_t byte) {
    if (size_ >= capacity_) return false;
    out_[size_++] = byte;
    return true;
  }

  bool PutBytes(const void* bytes, int32_t count) {
    // Compares with the room left instead of adding to size_, so a large count cannot overflow the
    // sum.
    if (count > capacity_ - size_) return false;
    std::memcpy(out_ + size_, bytes, static_cast<size_t>(count));
    size_ += count;
    return true;
  }

  // Writes one run in the shortest form (a run of 2 as two single codes).
  bool PutRun(int32_t index, uint64_t length) {
    // The top two bits of the first byte give the number of length bytes that follow, low byte
    // first, and the lower six the index. Index 5 with length 300 (0x012C) becomes 0x85, 0x2C,
    // 0x01.
    const uint8_t i = static_cast<uint8_t>(index);
    if (length > RasterPack::kMaxRunPixels) return false;
    if (length <= 2) {
      for (uint64_t k = 0; k < length; ++k) {
        if (!Put(i)) return false;
      }
      return true;
    }
    const uint32_t l = static_cast<uint32_t>(length);
    if (l <= 0xFF) return Put(0x40 | i) && Put(static_cast<uint8_t>(l));
    if (l <= 0xFFFF) return Put(0x80 | i) && Put(l & 0xFF) && Put(static_cast<uint8_t>(l >> 8));
    return Put(0xC0 | i) && Put(l & 0xFF) && Put((l >> 8) & 0xFF) && Put(static_cast<uint8_t>(l >> 16));
  }

  int32_t size() const { return size_; }

 private:
  uint8_t* out_;
  int32_t capacity_;
  int32_t size_ = 0;
};

// Walks the raster as runs and writes their codes; then the padding, the
// palette and its count. Returns the packed size or 0.
template <typename Pixel>
int32_t PackPixels(const RasterPack& r, const uint8_t* pixels, uint8_t* out, int32_t capacity) {
  PaletteBuilder<Pixel> palette;
  PackWriter writer(out, capacity);
  Pixel current = LoadPixel<Pixel>(pixels);
  int32_t index = palette.IndexOf(current);
  uint64_t run = 0;
  bool oneValue = true;
  for (int32_t y = 0; y < r.height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(r.stride);
    int32_t x = 0;
    while (x < r.width) {
      const int32_t start = x;
      x = RunEnd(row, x, r.width, current);
      // A run carries on over row ends. With width 4 and the rows AAAB and BBAA, the runs are A
      // three times, B three times and A twice, written as 0x40 3, 0x41 3, 0 and 0: six bytes.
      run += static_cast<uint64_t>(x - start);
      if (x == r.width) break;
      oneValue = false;
      if (!writer.PutRun(index, run)) return 0;
      current = LoadPixel<Pixel>(row + static_cast<size_t>(x) * sizeof(Pixel));
      index = palette.IndexOf(current);
      if (index < 0) return 0;
      run = 0;
    }
  }
  // The size alone marks this form for Unpack. Other results hold at least two palette entries, so
  // they cannot be as short as one pixel.
  if (oneValue) return writer.PutBytes(&current, sizeof(Pixel)) ? static_cast<int32_t>(sizeof(Pixel)) : 0;
  if (!writer.PutRun(index, run)) return 0;
  // Aligns the palette offset to the pixel size, which Unpack checks. Six bytes of runs gain two
  // zeros for 4-byte pixels; two palette entries and the count then make 17 bytes.
  while (writer.size() % static_cast<int32_t>(sizeof(Pixel)) != 0) {
    if (!writer.Put(0)) return 0;
  }
  for (int32_t i = 0; i < palette.count(); ++i) {
    const Pixel v = palette.value(i);
    if (!writer.PutBytes(&v, sizeof(Pixel))) return 0;
  }
  if (!writer.Put(static_cast<uint8_t>(palette.count()))) return 0;
  return writer.size();
}

// Writes pixels in row order, zeroing each row's padding once the row is full.
template <typename Pixel>
class RowWriter {
 public:
  // The padding is an unsigned difference, so the stride must cover the row's pixels, as IsValid
  // demands; otherwise it would wrap to a huge size.
  RowWriter(const RasterPack& r, uint8_t* pixels)
      : width_(r.width),
        padding_(static_cast<size_t>(r.stride) - static_cast<size_t>(r.width) * sizeof(Pixel)),
        row_(pixels) {}

  void Put(Pixel value, uint64_t count) {
    while (count > 0) {
      const int32_t n = static_cast<int32_t>(std::min<uint64_t>(count, static_cast<uint64_t>(width_ - x_)));
      uint8_t* p = row_ + static_cast<size_t>(x_) * sizeof(Pixel);
      for (int32_t i = 0; i < n; ++i) std::memcpy(p + static_cast<size_t>(i) * sizeof(Pixel), &value, sizeof(Pixel));
      x_ += n;
      count -= static_cast<uint64_t>(n);
      // Moving on as soon as a row is full clears the last row's padding too, and keeps width_ -
      // x_ above zero so that the loop advances.
      if (x_ == width_) NextRow();
    }
  }

 private:
  void NextRow() {
    uint8_t* end = row_ + static_cast<size_t>(width_) * sizeof(Pixel);
    if (padding_ > 0) std::memset(end, 0, padding_);
    row_ = end + padding_;
    x_ = 0;
  }

  int32_t width_;
  size_t padding_;
  uint8_t* row_;
  int32_t x_ = 0;
};

// Reads the run codes before the palette and writes their pixels. Returns
// false on any malformed code or when the runs do not fill the raster.
template <typename Pixel>
bool UnpackRuns(const RasterPack& r, const uint8_t* data, int32_t paletteOffset, int32_t count, uint8_t* pixels) {
  Pixel palette[RasterPack::kMaxPaletteEntries];
  for (int32_t i = 0; i < count; ++i)
    palette[i] = LoadPixel<Pixel>(data + paletteOffset + i * static_cast<int32_t>(sizeof(Pixel)));
  RowWriter<Pixel> writer(r, pixels);
  const uint64_t total = static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height);
  uint64_t written = 0;
  int32_t pos = 0;
  // Stops once the raster is full, because a padding zero would otherwise read as one more pixel
  // of palette entry 0.
  while (pos < paletteOffset && written < total) {
    const uint8_t first = data[pos++];
    const int32_t form = first >> 6;
    const int32_t index = first & 0x3F;
    if (index >= count) return false;
    uint64_t length = 1;
    if (form > 0) {
      // The length bytes must end before the palette starts.
      if (form > paletteOffset - pos) return false;
      length = 0;
      for (int32_t k = 0; k < form; ++k) length |= static_cast<uint64_t>(data[pos + k]) << (8 * k);
      pos += form;
    }
    // Checked before writing, so a damaged length cannot run past the raster; written never
    // exceeds total, so the subtraction cannot wrap.
    if (length == 0 || length > total - written) return false;
    writer.Put(palette[index], length);
    written += length;
  }
  // What is left over may only be padding, which is always shorter than one pixel.
  return written == total && paletteOffset - pos < static_cast<int32_t>(sizeof(Pixel));
}

template <typename Pixel>
void FillRaster(const RasterPack& r, const uint8_t* value, uint8_t* pixels) {
  RowWriter<Pixel> writer(r, pixels);
  const Pixel v = LoadPixel<Pixel>(value);
  writer.Put(v, static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height));
}

}  // namespace

bool RasterPack::IsValid() const {
  if (bytesPerPixel != 2 && bytesPerPixel != 4) return false;
  if (width <= 0 || height <= 0 || stride <= 0) return false;
  if (static_cast<int64_t>(width) * bytesPerPixel > stride) return false;
  // Computed in 64 bits so that height * stride is known to fit the int32_t RasterBytes returns.
  return static_cast<int64_t>(height) * stride <= INT32_MAX;
}

int32_t RasterPack::RasterBytes() const { return IsValid() ? height * stride : 0; }

int32_t RasterPack::MaxPackedBytes() const {
  if (!IsValid()) return 0;
  // The worst case is one byte for each pixel, as no run code is longer than its run: 3 pixels
  // take 2 bytes, 256 take 3. Padding, a full palette and the count byte come on top.
  const int64_t bytes = static_cast<int64_t>(width) * height + (bytesPerPixel - 1) +
                        static_cast<int64_t>(kMaxPaletteEntries) * bytesPerPixel + 1;
  return static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX));
}

int32_t RasterPack::Pack(const uint8_t* pixels, uint8_t* out, int32_t outCapacity) const {
  if (!IsValid() || pixels == nullptr || out == nullptr || outCapacity <= 0) return 0;
  return bytesPerPixel == 4 ? PackPixels<uint32_t>(*this, pixels, out, outCapacity)
                            : PackPixels<uint16_t>(*this, pixels, out, outCapacity);
}

int32_t RasterPack::Unpack(const uint8_t* data, int32_t size, uint8_t* pixels) const {
  if (!IsValid() || data == nullptr || pixels == nullptr || size <= 0) return 0;
  const int32_t b = bytesPerPixel;
  if (size == b) {
    if (b == 4) {
      FillRaster<uint32_t>(*this, data, pixels);
    } else {
      FillRaster<uint16_t>(*this, data, pixels);
    }
    return RasterBytes();
  }
  const int32_t count = data[size - 1];
  if (count == 0 || count > kMaxPaletteEntries) return 0;
  // For the 17-byte example with two 4-byte entries this gives 17 - 8 - 1 = 8, the end of the
  // padded runs.
  const int32_t paletteOffset = size - count * b - 1;
  if (paletteOffset <= 0) return 0;
  // Runs with padding and the palette are both even in length here, so the count byte makes a
  // proper size odd.
  if (b == 2 && size % 2 == 0) return 0;
  if (b == 4 && paletteOffset % 4 != 0) return 0;
  const bool ok = b == 4 ? UnpackRuns<uint32_t>(*this, data, paletteOffset, count, pixels)
                         : UnpackRuns<uint16_t>(*this, data, paletteOffset, count, pixels);
  // After a failure, pixels may already hold the runs written before the bad code.
  return ok ? RasterBytes() : 0;
}

}  // namespace Velmar

#include "tools/s52_convert/raster_tracer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/picture_decoder.h"

namespace Velmar {

namespace {

// A path holds at most 65535 values; a colour with more outline corners than
// this goes on in another path of the same brush.
constexpr size_t kMaxValuesPerPath = 30000;

int SquaredDistance(int r, int g, int b, const TraceColour& c) {
  const int dr = r - c.r, dg = g - c.g, db = b - c.b;
  return dr * dr + dg * dg + db * db;
}

const TraceColour* Nearest(int r, int g, int b, const std::vector<TraceColour>& colours, int& squared) {
  const TraceColour* best = nullptr;
  squared = std::numeric_limits<int>::max();
  for (const TraceColour& c : colours) {
    const int d = SquaredDistance(r, g, b, c);
    if (d < squared) {
      squared = d;
      best = &c;
    }
  }
  return best;
}

// Directions along the pixel grid, y down, in clockwise order: a right turn is
// the next one.
enum Direction { kRight = 0, kDown = 1, kLeft = 2, kUp = 3 };
constexpr int kStepX[4] = {1, 0, -1, 0};
constexpr int kStepY[4] = {0, 1, 0, -1};

// The outlines of one colour's pixels in a cell: every pixel side between a
// pixel of the colour and one that is not becomes an edge directed so that
// the colour lies on its right; edges meeting end to start are chained into
// closed loops. Loops round holes run the other way, so an even-odd or
// non-zero fill of all loops covers exactly the colour's pixels.
class OutlineTracer {
 public:
  OutlineTracer(const std::vector<int>& labels, int width, int height, int label)
      : labels_(labels),
        width_(width),
        height_(height),
        label_(label),
        edges_(size_t(width + 1) * size_t(height + 1), 0) {
    CollectEdges();
  }

  // Appends each loop as its corner points (sheet pixels, cell-relative).
  void Loops(std::vector<std::vector<std::array<int, 2>>>& loops) {
    for (int v = 0; v < int(edges_.size()); ++v) {
      for (int d = 0; d < 4; ++d) {
        if (edges_[size_t(v)] & (1u << d)) loops.push_back(Follow(v, d));
      }
    }
  }

 private:
  bool Is(int x, int y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ && labels_[size_t(y) * size_t(width_) + size_t(x)] == label_;
  }
  int Vertex(int x, int y) const { return y * (width_ + 1) + x; }
  void Add(int x, int y, Direction d) { edges_[size_t(Vertex(x, y))] |= uint8_t(1u << d); }

  void CollectEdges() {
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        if (!Is(x, y)) continue;
        if (!Is(x, y - 1)) Add(x, y, kRight);
        if (!Is(x + 1, y)) Add(x + 1, y, kDown);
        if (!Is(x, y + 1)) Add(x + 1, y + 1, kLeft);
        if (!Is(x - 1, y)) Add(x, y + 1, kUp);
      }
    }
  }

  // Walks unused edges from (start, direction) until none leaves the vertex
  // reached, which can only be the start again; returns the corners.
  std::vector<std::array<int, 2>> Follow(int start, int direction) {
    std::vector<std::array<int, 2>> corners;
    int x = start % (width_ + 1), y = start / (width_ + 1);
    int d = direction;
    int previous = -1;
    const int firstDirection = d;
    while (true) {
      edges_[size_t(Vertex(x, y))] &= uint8_t(~(1u << d));
      if (d != previous) corners.push_back({x, y});
      previous = d;
      x += kStepX[d];
      y += kStepY[d];
      const uint8_t out = edges_[size_t(Vertex(x, y))];
      if (out == 0) break;
      // Where two outlines touch at a corner, turn right first so that each
      // keeps to its own pixels; then straight on, then left.
      const int choices[3] = {(d + 1) % 4, d, (d + 3) % 4};
      int next = -1;
      for (int c : choices) {
        if (out & (1u << c)) {
          next = c;
          break;
        }
      }
      if (next < 0) break;
      d = next;
    }
    // The start is no corner when the loop arrives at it going the same way.
    if (corners.size() > 1 && previous == firstDirection) corners.erase(corners.begin());
    return corners;
  }

  const std::vector<int>& labels_;
  int width_;
  int height_;
  int label_;
  std::vector<uint8_t> edges_;  // per grid vertex: bit d set when an unused edge leaves it in direction d
};

// Widens the drawn box by the pixel whose top-left corner is at (x, y) units.
void ExtendDrawnBox(TraceResult& result, int x, int y) {
  const int right = x + RasterTracer::kPixelUnits, bottom = y + RasterTracer::kPixelUnits;
  if (result.pixels == 0) {
    result.drawnLeft = x, result.drawnTop = y, result.drawnRight = right, result.drawnBottom = bottom;
    return;
  }
  result.drawnLeft = std::min(result.drawnLeft, x);
  result.drawnTop = std::min(result.drawnTop, y);
  result.drawnRight = std::max(result.drawnRight, right);
  result.drawnBottom = std::max(result.drawnBottom, bottom);
}

std::string Point(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

bool FitsSymbolUnits(int64_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

}  // namespace

bool RasterSheet::Decode(std::string_view pngBytes, std::string& error) {
  DecodedPicture picture;
  width = height = 0;
  rgba.clear();
  if (!DecodePicture(reinterpret_cast<const uint8_t*>(pngBytes.data()), pngBytes.size(), picture)) {
    error = "not a picture the decoder reads";
    return false;
  }
  width = picture.width;
  height = picture.height;
  rgba.resize(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i + 3 < picture.pixels.size() && i + 3 < rgba.size(); i += 4) {
    const uint8_t a = picture.pixels[i + 3];
    // The decoder premultiplies; the tracer compares the colours themselves.
    const auto straight = [a](uint8_t v) { return a == 0 ? uint8_t(0) : uint8_t((int(v) * 255 + a / 2) / a); };
    rgba[i] = straight(picture.pixels[i + 2]);
    rgba[i + 1] = straight(picture.pixels[i + 1]);
    rgba[i + 2] = straight(picture.pixels[i]);
    rgba[i + 3] = a;
  }
  return true;
}

const TraceColour* RasterTracer::ChooseColour(int r, int g, int b, const std::vector<TraceColour>& own,
                                              const std::vector<TraceColour>& table) {
  int ownSquared = 0, tableSquared = 0;
  const TraceColour* mine = Nearest(r, g, b, own, ownSquared);
  const TraceColour* any = Nearest(r, g, b, table, tableSquared);
  if (mine == nullptr) return any;
  if (any == nullptr) return mine;
  // The margin is a distance, so compare distances rather than their squares.
  return std::sqrt(double(tableSquared)) + kOwnColourMarginRgb < std::sqrt(double(ownSquared)) ? any : mine;
}

bool RasterTracer::Trace(const RasterSheet& sheet, const BitmapCell& cell, const std::vector<TraceColour>& own,
                         const std::vector<TraceColour>& table, TraceResult& result, std::string& error) {
  result = TraceResult{};
  const std::string where = "bitmap cell at " + Point(cell.x, cell.y) + " of " + std::to_string(cell.width) + "x" +
                            std::to_string(cell.height);
  if (table.empty()) {
    error = "no colours to trace with";
    return false;
  }
  const bool sheetWhole =
      sheet.width >= 0 && sheet.height >= 0 && sheet.rgba.size() >= size_t(sheet.width) * size_t(sheet.height) * 4;
  if (!sheetWhole || cell.width <= 0 || cell.height <= 0 || cell.x < 0 || cell.y < 0 ||
      cell.x > sheet.width - cell.width || cell.y > sheet.height - cell.height) {
    error = where + " does not lie within the " + std::to_string(sheet.width) + "x" + std::to_string(sheet.height) +
            " sheet";
    return false;
  }
  const int64_t left = -int64_t{cell.pivotX} * kPixelUnits, top = -int64_t{cell.pivotY} * kPixelUnits;
  const int64_t right = left + int64_t{cell.width} * kPixelUnits;
  const int64_t bottom = top + int64_t{cell.height} * kPixelUnits;
  if (!FitsSymbolUnits(left) || !FitsSymbolUnits(top) || !FitsSymbolUnits(right) || !FitsSymbolUnits(bottom)) {
    error = where + ": its pivot or size is beyond the symbol coordinates";
    return false;
  }

  // Each pixel's colour, as an index into the colours used (-1 empty).
  std::vector<int> labels(size_t(cell.width) * size_t(cell.height), -1);
  std::vector<const TraceColour*> used;
  for (int y = 0; y < cell.height; ++y) {
    for (int x = 0; x < cell.width; ++x) {
      const uint8_t* p = sheet.At(cell.x + x, cell.y + y);
      if (p[3] < kMinAlpha) continue;
      const TraceColour* c = ChooseColour(p[0], p[1], p[2], own, table);
      size_t label = 0;
      while (label < used.size() && used[label]->name != c->name) ++label;
      if (label == used.size()) used.push_back(c);
      labels[size_t(y) * size_t(cell.width) + size_t(x)] = int(label);
      ExtendDrawnBox(result, (x - cell.pivotX) * kPixelUnits, (y - cell.pivotY) * kPixelUnits);
      ++result.pixels;
    }
  }
  if (used.empty()) {
    error = where + " holds no visible pixel";
    return false;
  }

  DrawingStroke box;
  box.brush = "0," + used.front()->name;
  box.path = "M" + Point(int(left), int(top)) + ";L" + Point(int(right), int(top)) + "," +
             Point(int(right), int(bottom)) + "," + Point(int(left), int(bottom)) + ";Z";
  result.strokes.push_back(std::move(box));

  for (size_t label = 0; label < used.size(); ++label) {
    std::vector<std::vector<std::array<int, 2>>> loops;
    OutlineTracer(labels, cell.width, cell.height, int(label)).Loops(loops);
    result.colours.push_back(used[label]->name);
    result.outlines += int(loops.size());
    DrawingStroke stroke;
    size_t values = 0;
    for (const auto& loop : loops) {
      if (values + loop.size() * 2 > kMaxValuesPerPath && !stroke.path.empty()) {
        result.strokes.push_back(std::move(stroke));
        stroke = DrawingStroke{};
        values = 0;
      }
      if (stroke.path.empty())
        stroke.brush = "255," + used[label]->name;
      else
        stroke.path += ';';
      for (size_t i = 0; i < loop.size(); ++i) {
        stroke.path += i == 0 ? "M" : (i == 1 ? ";L" : ",");
        stroke.path += Point((loop[i][0] - cell.pivotX) * kPixelUnits, (loop[i][1] - cell.pivotY) * kPixelUnits);
      }
      stroke.path += ";Z";
      values += loop.size() * 2;
    }
    if (!stroke.path.empty()) result.strokes.push_back(std::move(stroke));
  }
  return true;
}

}  // namespace Velmar

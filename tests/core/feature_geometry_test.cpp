/*
 * Checks the geometry view: its byte form, its validity rules, its bounds and hit tests, and the
 * helpers for lengths and comparisons. View makes a FeatureGeometry over a test's own vectors, and
 * Blob builds the expected bytes by hand, so Serialize and Decode are each held against the layout
 * and not only against each other. A view owns nothing: it points into vectors, a decoded blob or
 * a copy buffer, and is usable only as long as those are.
 */
#include "core/feature_geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/geometry_i.h"

namespace Velmar {
namespace {

// The view points into the vectors, which must outlive it.
FeatureGeometry View(uint8_t kind, const std::vector<IntPoint>& pts, const std::vector<int32_t>& sizes = {}) {
  // Without sizes partCount stays 0 and partSizes null, which stands for a single part holding the
  // whole point list.
  FeatureGeometry g;
  g.kind = kind;
  g.pointCount = int32_t(pts.size());
  g.points = pts.empty() ? nullptr : pts.data();
  g.partCount = int32_t(sizes.size());
  g.partSizes = sizes.empty() ? nullptr : sizes.data();
  return g;
}

// Appends the value in the machine's own byte order, the order in which Decode lets the points be
// read in place.
void PutI32(std::vector<uint8_t>& b, int32_t v) {
  uint8_t raw[4];
  std::memcpy(raw, &v, 4);
  b.insert(b.end(), raw, raw + 4);
}

// Layout: point count, part count, the part sizes, x and y of each point, then one kind byte. The
// counts are passed apart from the vectors so that a test can also build a blob whose counts
// contradict its contents.
std::vector<uint8_t> Blob(int32_t n, int32_t parts, const std::vector<int32_t>& sizes, const std::vector<IntPoint>& pts,
                          uint8_t kind) {
  std::vector<uint8_t> b;
  PutI32(b, n);
  PutI32(b, parts);
  for (int32_t s : sizes) PutI32(b, s);
  for (const IntPoint& p : pts) {
    PutI32(b, p.x);
    PutI32(b, p.y);
  }
  b.push_back(kind);
  return b;
}

std::vector<IntPoint> ViewPoints(const FeatureGeometry& g) {
  return std::vector<IntPoint>(g.points, g.points + g.pointCount);
}

TEST(FeatureGeometryTest, AreaRingIsClosedWhenWritten) {
  const std::vector<IntPoint> open = {{0, 0}, {10, 0}, {10, 10}};
  const std::vector<IntPoint> closed = {{0, 0}, {10, 0}, {10, 10}, {0, 0}};
  std::vector<uint8_t> a, b;
  // The open ring of three points gains its first point again: 8 bytes of counts, 4 points of 8
  // bytes and the kind byte make 41. The ring that is closed already gains nothing.
  EXPECT_EQ(View(FeatureGeometry::kAreas, open).Serialize(a), 41);
  EXPECT_EQ(View(FeatureGeometry::kAreas, closed).Serialize(b), 41);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, Blob(4, 0, {}, closed, 3));

  FeatureGeometry back;
  ASSERT_TRUE(FeatureGeometry::Decode(a, back));
  EXPECT_EQ(back.kind, FeatureGeometry::kAreas);
  EXPECT_EQ(back.partCount, 0);
  EXPECT_EQ(back.partSizes, nullptr);
  EXPECT_EQ(ViewPoints(back), closed);
  // Decode copies no points: with no part sizes they start right after the two counts, at byte 8
  // of the blob, so the blob must outlive the view.
  EXPECT_EQ(static_cast<const void*>(back.points), static_cast<const void*>(a.data() + 8));
}

TEST(FeatureGeometryTest, ShortRingsArePaddedWithTheirFirstPoint) {
  const IntPoint p{1, 2}, q{3, 4}, r{5, 6};
  std::vector<uint8_t> out;
  // A written ring has at least three points, so a single point is repeated twice and two points
  // get the first one again.
  View(FeatureGeometry::kAreas, {p}).Serialize(out);
  EXPECT_EQ(out, Blob(3, 0, {}, {p, p, p}, 3));
  out.clear();
  View(FeatureGeometry::kAreas, {p, q}).Serialize(out);
  EXPECT_EQ(out, Blob(3, 0, {}, {p, q, p}, 3));

  // Several rings: each closed on its own, the sizes rewritten.
  out.clear();
  const std::vector<IntPoint> pts = {p, q, r, q, r, r, q, p, q};
  // Ring by ring: p q r closes to 4 points; the lone q is padded to 3; r r q p q ends on another
  // point than it began and grows to 6. That makes 13 points from 9, behind three sizes of 4
  // bytes.
  EXPECT_EQ(View(FeatureGeometry::kAreas, pts, {3, 1, 5}).Serialize(out), 8 + 12 + 8 * 13 + 1);
  EXPECT_EQ(out, Blob(13, 3, {4, 3, 6}, {p, q, r, p, q, q, q, r, r, q, p, q, r}, 3));

  // Lines and points go out as they are, part count as held.
  out.clear();
  EXPECT_EQ(View(FeatureGeometry::kLines, {p, q, r}).Serialize(out), 8 + 24 + 1);
  EXPECT_EQ(out, Blob(3, 0, {}, {p, q, r}, 2));
  out.clear();
  View(FeatureGeometry::kLines, {p, q, r, p}, {2, 2}).Serialize(out);
  EXPECT_EQ(out, Blob(4, 2, {2, 2}, {p, q, r, p}, 2));
}

TEST(FeatureGeometryTest, SerializeWritesNothingForUnusableViews) {
  // The byte 9 is there to show that a refused view leaves the output exactly as it was.
  std::vector<uint8_t> out = {9};
  EXPECT_EQ(View(FeatureGeometry::kLines, {}).Serialize(out), 0);
  const std::vector<IntPoint> pts = {{0, 0}, {1, 1}, {2, 2}};
  EXPECT_EQ(View(FeatureGeometry::kLines, pts, {2, 5}).Serialize(out), 0);  // sizes too long
  EXPECT_EQ(View(FeatureGeometry::kAreas, pts, {3, 0}).Serialize(out), 0);  // empty ring
  // Two parts are claimed while partSizes is null; Serialize must refuse this before it reads a
  // size.
  FeatureGeometry noSizes = View(FeatureGeometry::kLines, pts);
  noSizes.partCount = 2;
  EXPECT_EQ(noSizes.Serialize(out), 0);
  EXPECT_EQ(out, std::vector<uint8_t>{9});
}

TEST(FeatureGeometryTest, DecodeRoundTripsSeveralParts) {
  const std::vector<IntPoint> pts = {{1, 1}, {2, 2}, {3, 3}, {-4, 4}, {5, -5}};
  std::vector<uint8_t> blob;
  // Two counts, two sizes, five points and the kind byte: 57 bytes.
  ASSERT_EQ(View(FeatureGeometry::kLines, pts, {2, 3}).Serialize(blob), 8 + 8 + 40 + 1);
  FeatureGeometry g;
  ASSERT_TRUE(FeatureGeometry::Decode(blob, g));
  EXPECT_EQ(g.kind, FeatureGeometry::kLines);
  EXPECT_EQ(g.pointCount, 5);
  ASSERT_EQ(g.partCount, 2);
  EXPECT_EQ(g.partSizes[0], 2);
  EXPECT_EQ(g.partSizes[1], 3);
  EXPECT_EQ(ViewPoints(g), pts);

  // No points: a valid decode of an empty geometry.
  const std::vector<uint8_t> empty = Blob(0, 0, {}, {}, 0);
  ASSERT_TRUE(FeatureGeometry::Decode(empty, g));
  EXPECT_EQ(g.pointCount, 0);
  EXPECT_EQ(g.points, nullptr);
  // Decoding and validity are separate questions: the blob is well formed, but the geometry in it
  // can't be used.
  EXPECT_FALSE(g.IsValid());
}

TEST(FeatureGeometryTest, ShortOrCorruptBlobsFailWithoutTouchingTheView) {
  const std::vector<IntPoint> two = {{1, 1}, {2, 2}};
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {1, 0, 0, 0},
      [&two] {  // kind byte missing
        std::vector<uint8_t> b = Blob(2, 0, {}, two, 2);
        b.pop_back();
        return b;
      }(),
      Blob(3, 0, {}, two, 2),               // one point short
      Blob(-1, 0, {}, {}, 2),               // negative point count
      Blob(2, -3, {}, two, 2),              // negative part count
      Blob(2, 2, {1}, two, 2),              // a part size missing
      Blob(2, 2, {1, 2}, two, 2),           // sizes add up to 3
      Blob(2, 2, {3, -1}, two, 2),          // a negative size
      Blob(0x7fffffff, 0, {}, two, 2),      // huge count
      Blob(2, 0x7fffffff, {1, 1}, two, 2),  // huge part count
  };
  // The huge counts matter because 0x7fffffff points of 8 bytes do not fit in 32 bits: a length
  // worked out in int32_t would wrap and could seem to fit the blob.
  for (size_t i = 0; i < bad.size(); ++i) {
    FeatureGeometry g;
    // No blob above carries kind 9, so the value survives only if a failed Decode leaves the view
    // alone.
    g.kind = 9;
    EXPECT_FALSE(FeatureGeometry::Decode(bad[i], g)) << "case " << i;
    EXPECT_EQ(g.kind, 9) << "case " << i;
    EXPECT_EQ(g.points, nullptr);
  }
  // Trailing bytes after the kind are tolerated.
  std::vector<uint8_t> longer = Blob(2, 0, {}, two, 2);
  longer.push_back(0xEE);
  FeatureGeometry g;
  EXPECT_TRUE(FeatureGeometry::Decode(longer, g));
}

TEST(FeatureGeometryTest, MisalignedBytesAreCopiedWhenAllowed) {
  const std::vector<IntPoint> pts = {{7, 8}, {9, 10}};
  const std::vector<uint8_t> blob = Blob(2, 0, {}, pts, 2);
  // One byte of padding puts the blob at an odd address, where int32_t values can't be read in
  // place.
  std::vector<uint8_t> shifted(blob.size() + 1);
  std::memcpy(shifted.data() + 1, blob.data(), blob.size());
  const std::span<const uint8_t> odd(shifted.data() + 1, blob.size());
  FeatureGeometry g;
  EXPECT_FALSE(FeatureGeometry::Decode(odd, g));
  std::vector<uint32_t> copy;
  // With a buffer to copy to, the same bytes decode. The buffer holds uint32_t, which gives the
  // alignment, and the points start at its third word, after the two counts. The view then depends
  // on the copy and no longer on the input bytes.
  ASSERT_TRUE(FeatureGeometry::Decode(odd, g, &copy));
  EXPECT_EQ(ViewPoints(g), pts);
  EXPECT_EQ(g.kind, 2);
  EXPECT_EQ(static_cast<const void*>(g.points), static_cast<const void*>(copy.data() + 2));
}

TEST(FeatureGeometryTest, BoundsAndValidity) {
  EXPECT_EQ(View(FeatureGeometry::kPoints, {}).Bounds(), (RectI{0, 0, 0, 0}));
  const std::vector<IntPoint> pts = {{5, 5}, {-3, 8}, {9, -1}};
  // Each side is found on its own: the left edge comes from the second point, the top, right and
  // bottom from others as needed, so no single point has to be a corner.
  EXPECT_EQ(View(FeatureGeometry::kLines, pts).Bounds(), (RectI{-3, -1, 9, 8}));

  // The least number of points depends on the kind: one will do for points, a line needs two. With
  // parts the rule holds for each part, which is why sizes 1 and 2 pass for points and fail for
  // lines.
  EXPECT_TRUE(View(FeatureGeometry::kPoints, {{1, 1}}).IsValid());
  EXPECT_FALSE(View(FeatureGeometry::kLines, {{1, 1}}).IsValid());
  EXPECT_FALSE(View(0, pts).IsValid());
  EXPECT_FALSE(View(4, pts).IsValid());
  EXPECT_TRUE(View(FeatureGeometry::kLines, pts, {3}).IsValid());
  EXPECT_FALSE(View(FeatureGeometry::kLines, pts, {1, 2}).IsValid());  // a line of one point
  EXPECT_TRUE(View(FeatureGeometry::kPoints, pts, {1, 2}).IsValid());
  EXPECT_FALSE(View(FeatureGeometry::kLines, pts, {2, 2}).IsValid());  // sizes do not add up
}

TEST(FeatureGeometryTest, PointSegmentDistance) {
  // The nearest spot is inside the segment here; in the next two cases it is an end, since (15,0)
  // lies past one and (-3,4) before the other, 3 across and 4 up. A segment of no length acts as a
  // point.
  EXPECT_DOUBLE_EQ(PointSegmentDistance({5, 5}, {0, 0}, {10, 0}), 5);
  EXPECT_DOUBLE_EQ(PointSegmentDistance({15, 0}, {0, 0}, {10, 0}), 5);
  EXPECT_DOUBLE_EQ(PointSegmentDistance({-3, 4}, {0, 0}, {10, 0}), 5);
  EXPECT_DOUBLE_EQ(PointSegmentDistance({3, 4}, {0, 0}, {0, 0}), 5);
  EXPECT_DOUBLE_EQ(PointSegmentDistance({0, 10}, {-10, 0}, {10, 0}), 10);
}

TEST(FeatureGeometryTest, HitTest) {
  const std::vector<IntPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const FeatureGeometry area = View(FeatureGeometry::kAreas, square);
  EXPECT_TRUE(area.HitTest(0, {5, 5}));
  // With tolerance 0 a point on the edge still counts; at x = 11 it is 1 away, so a tolerance of 1
  // takes it in.
  EXPECT_TRUE(area.HitTest(0, {10, 5}));
  EXPECT_FALSE(area.HitTest(0, {11, 5}));
  EXPECT_TRUE(area.HitTest(1, {11, 5}));
  EXPECT_TRUE(area.HitTest(0, {0, 5}));  // the closing edge counts

  // An outer and an inner square: the hole is not part of the area.
  const std::vector<IntPoint> rings = {{0, 0},   {100, 0}, {100, 100}, {0, 100}, {0, 0},
                                       {40, 40}, {60, 40}, {60, 60},   {40, 60}, {40, 40}};
  const std::vector<int32_t> ringSizes = {5, 5};
  const FeatureGeometry holed = View(FeatureGeometry::kAreas, rings, ringSizes);
  // Both rings run in the same direction, so the hole must come from the nesting and not from the
  // ring's orientation. The centre is 10 from the hole's edges, well outside the tolerance of 1.
  EXPECT_FALSE(holed.HitTest(1, {50, 50}));
  EXPECT_TRUE(holed.HitTest(1, {20, 20}));
  EXPECT_TRUE(holed.HitTest(1, {40, 50}));

  const std::vector<IntPoint> parts = {{0, 0}, {10, 0}, {20, 20}, {30, 20}};
  const std::vector<int32_t> partSizes = {2, 2};
  const FeatureGeometry lines = View(FeatureGeometry::kLines, parts, partSizes);
  EXPECT_TRUE(lines.HitTest(0.5, {5, 0}));
  EXPECT_TRUE(lines.HitTest(0.5, {25, 20}));
  // (15,10) is the midpoint between the end of the first part and the start of the second; read as
  // one line, the same points do hit there.
  EXPECT_FALSE(lines.HitTest(0.5, {15, 10}));  // no segment joins the parts
  EXPECT_TRUE(View(FeatureGeometry::kLines, parts).HitTest(0.5, {15, 10}));

  EXPECT_FALSE(View(FeatureGeometry::kLines, {{5, 5}}).HitTest(100, {5, 5}));  // invalid
  const std::vector<IntPoint> one = {{5, 5}};
  const FeatureGeometry pointFeature = View(FeatureGeometry::kPoints, one);
  // The offset is 3 and 4, so the distance is exactly 5: the tolerance includes its limit, and
  // 4.99 misses.
  EXPECT_TRUE(pointFeature.HitTest(5, {8, 9}));
  EXPECT_FALSE(pointFeature.HitTest(4.99, {8, 9}));
}

TEST(FeatureGeometryTest, CopyToScratch) {
  const std::vector<IntPoint> pts = {{1, 2}, {3, 4}, {5, 6}};
  const std::vector<int32_t> sizes = {1, 2};
  ASSERT_TRUE(View(FeatureGeometry::kPoints, pts, sizes).CopyToScratch());
  EXPECT_EQ(g_scratchGeometry.pointCount, 3);
  ASSERT_EQ(g_scratchGeometry.partCount, 2);
  EXPECT_EQ(g_scratchGeometry.partSizes[1], 2);
  EXPECT_EQ(g_scratchGeometry.points[2], (IntPoint{5, 6}));

  ASSERT_TRUE(View(FeatureGeometry::kLines, pts).CopyToScratch());
  EXPECT_EQ(g_scratchGeometry.partCount, 0);

  // A view of the scratch buffer itself would be freed by its own growth.
  FeatureGeometry self = View(FeatureGeometry::kLines, pts);
  self.points = g_scratchGeometry.points;
  EXPECT_FALSE(self.CopyToScratch());
  // A pointer into the middle of the scratch points is refused as well, not only one to their
  // start.
  self.points = g_scratchGeometry.points + 1;
  self.pointCount = 2;
  EXPECT_FALSE(self.CopyToScratch());
  // The scratch geometry is shared by the whole program, so it is emptied for whoever uses it
  // next.
  g_scratchGeometry.Clear();
}

TEST(FeatureGeometryTest, CollectLongPartsAndLength) {
  GeometryI g;
  for (const IntPoint& p : {IntPoint{0, 0}, IntPoint{10, 0}, IntPoint{0, 0}, IntPoint{0, 30}, IntPoint{5, 5}}) {
    ASSERT_TRUE(g.AddPoint(p.x, p.y));
  }
  EXPECT_DOUBLE_EQ(PolylineLength(g.points, 2), 10);
  EXPECT_EQ(PolylineLength(g.points, 1), 0);

  std::vector<PointSpan> spans;
  // Lowering the count hides the later points without removing them; it goes back to 5 below,
  // before the parts are added.
  g.pointCount = 2;
  EXPECT_EQ(CollectLongParts(g, 10, spans), 0);  // exactly 10 is not longer
  EXPECT_EQ(CollectLongParts(g, 9.9, spans), 1);

  g.pointCount = 5;
  // The parts measure 10, 30 and 0, the last being a single point, so only the second is longer
  // than 15. It starts two points in.
  ASSERT_TRUE(g.AddPart(2));
  ASSERT_TRUE(g.AddPart(2));
  ASSERT_TRUE(g.AddPart(1));
  spans.clear();
  EXPECT_EQ(CollectLongParts(g, 15, spans), 1);
  ASSERT_EQ(spans.size(), 1u);
  // A span points into g's own points and is valid only while these stay where they are.
  EXPECT_EQ(spans[0].first, g.points + 2);
  EXPECT_EQ(spans[0].count, 2);
}

TEST(FeatureGeometryTest, TolerantComparisons) {
  // The slack lies between 5e-7, which passes as equal, and 0.01, which does not.
  EXPECT_TRUE(LessEqualEps(5.0000005, 5.0));
  EXPECT_TRUE(GreaterEqualEps(5.0, 5.0000005));
  EXPECT_FALSE(LessEqualEps(5.01, 5.0));
  EXPECT_FALSE(GreaterEqualEps(5.0, 5.01));
  EXPECT_TRUE(LessEqualEps(1, 2));
  EXPECT_TRUE(GreaterEqualEps(2, 1));
}

}  // namespace
}  // namespace Velmar

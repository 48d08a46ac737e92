#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Velmar {

// One point of a target's past track: when it was there and where, in
// Web-Mercator metres.
struct TrackPoint {
  int64_t time = 0;  // seconds since 1970
  double x = 0;
  double y = 0;
};

// The past track of one target, points in time order. Owned by its target and
// guarded by whatever guards the target. Storage grows in steps of 4 points so
// many slowly growing tracks stay compact.
class Track {
 public:
  // Appends a point; when it lies within 1e-6 m of the last point on both axes
  // only the last point's time is replaced, so a target at rest does not grow
  // its track.
  void Append(int64_t timeS, double xM, double yM);

  // Removes the leading points older than maxAgeS seconds at nowS, and those
  // dated after nowS, up to the first point within age; maxAgeS <= 0 empties
  // the track. An emptied track frees its storage; more than 4 points of spare
  // room are given back.
  void Trim(int64_t nowS, int32_t maxAgeS);

  const std::vector<TrackPoint>& points() const { return points_; }
  bool empty() const { return points_.empty(); }
  size_t size() const { return points_.size(); }
  // Returns the number of points the storage holds room for.
  size_t capacity() const { return points_.capacity(); }

 private:
  std::vector<TrackPoint> points_;
};

}  // namespace Velmar

/*
 * Grows a target's past track at its end and cuts it at its front, where Trim stops at the first
 * point within age and looks no further.
 */
#include "nav/track.h"

#include <cmath>

namespace Velmar {

namespace {

constexpr size_t kGrowthStep = 4;

}  // namespace

void Track::Append(int64_t timeS, double xM, double yM) {
  if (!points_.empty()) {
    TrackPoint& last = points_.back();
    if (std::fabs(last.x - xM) < 1e-6 && std::fabs(last.y - yM) < 1e-6) {
      last.time = timeS;
      return;
    }
  }
  // With 8 points in storage for 8, this asks for 12, where push_back alone would grow by the
  // library's own factor.
  if (points_.size() % kGrowthStep == 0 && points_.capacity() < points_.size() + kGrowthStep) {
    points_.reserve(points_.size() + kGrowthStep);
  }
  points_.push_back(TrackPoint{timeS, xM, yM});
}

void Track::Trim(int64_t nowS, int32_t maxAgeS) {
  if (maxAgeS <= 0) {
    std::vector<TrackPoint>().swap(points_);
    return;
  }
  size_t firstKept = 0;
  while (firstKept < points_.size()) {
    const int64_t ageS = nowS - points_[firstKept].time;
    if (ageS >= 0 && ageS <= maxAgeS) break;
    ++firstKept;
  }
  points_.erase(points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(firstKept));
  if (points_.empty()) {
    // Erasing keeps the capacity, so swapping with a fresh vector is what lets the storage go.
    std::vector<TrackPoint>().swap(points_);
  } else if (points_.capacity() - points_.size() > kGrowthStep) {
    points_.shrink_to_fit();
  }
}

}  // namespace Velmar

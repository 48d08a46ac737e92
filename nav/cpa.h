#pragma once

namespace Velmar {

// The closest point of approach between the own ship and one target, and where
// the target's track relative to the own ship crosses the line ahead of the
// own bow. Positions in degrees, speeds in millimetres per second, courses
// and the bow direction in degrees from true north. Writes the CPA (metres),
// the time to it (seconds, 0 when the target is not closing), the bow-crossing
// range (metres along the bow line) and time (seconds), both 0 when there is
// no crossing ahead within 50 nautical miles. Times count from the moment of
// the positions given.
//
// Returns false when there is no relative motion (both at rest, or equal
// velocities): CPA is then the current range and the rest 0. Returns true
// otherwise, with all outputs 0 for coinciding positions. A pure function,
// safe on any thread.
bool ComputeCpa(double ownLonDeg, double ownLatDeg, double ownSpeedMmPerS, double ownCourseDeg, double bowDeg,
                double targetLonDeg, double targetLatDeg, double targetSpeedMmPerS, double targetCourseDeg,
                double& cpaM, double& tcpaS, double& bcrM, double& bctS);

}  // namespace Velmar

#pragma once

namespace Velmar {

// The closest point of approach between the own ship and one target, and where
// the target's track relative to the own ship crosses the line ahead of the
// own bow. Positions in degrees, speeds in millimetres per second, courses
// and the bow direction in degrees from true north; the rhumb-line range and
// bearing between the two positions place them on a plane, on which both
// ships keep their velocities. Writes the CPA (metres; never more than the
// present range, and the present range when the ships are not closing), the
// time to it (seconds, 0 when the closest point is now), the bow-crossing
// range (metres along the bow line ahead) and the time until the target
// crosses there (seconds). Both bow-crossing values are kUnsetValue (no
// value, shown "---") when the target never crosses ahead of the bow within
// 50 nautical miles: it moves away from the bow line or parallel to it, would
// cross astern, or has no motion relative to the own ship. Times count from
// the moment of the positions given.
//
// Returns false when there is no relative motion (both at rest, or equal
// velocities): CPA is then the present range and TCPA 0; and false, with
// every output kUnsetValue, for a latitude outside [-90, 90] (a position not
// known). Returns true otherwise, with CPA and TCPA 0 for coinciding
// positions. A pure function, safe on any thread.
bool ComputeCpa(double ownLonDeg, double ownLatDeg, double ownSpeedMmPerS, double ownCourseDeg, double bowDeg,
                double targetLonDeg, double targetLatDeg, double targetSpeedMmPerS, double targetCourseDeg,
                double& cpaM, double& tcpaS, double& bcrM, double& bctS);

}  // namespace Velmar

#pragma once

#include <cstdint>

#include "core/geo_types.h"

namespace Velmar {

// The angle and world constants shared by the projection, the rhumb lines and
// the drawing transforms, each with the value the program has always used.
inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;
inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
// Single precision, for the drawing code that turns in float.
inline constexpr float kDegToRadF = static_cast<float>(kDegToRad);
// Metres in a nautical mile.
inline constexpr double kMetresPerNm = 1852.0;

// Degrees to radians and back, written as the drawing and map code always
// computed them (x * pi / 180, x * 180 / pi), so that results stay bit for bit.
constexpr double DegToRad(double deg) { return deg * kPi / 180; }
constexpr double RadToDeg(double rad) { return rad * 180 / kPi; }

// Latitude limit of the projection in degrees: Mercator y grows without bound
// towards the poles, so positions are clamped here.
inline constexpr double kMercatorMaxLatDeg = 85.08405905;
// Half the world's x extent in metres on the 6378137 m sphere or ellipsoid.
inline constexpr double kMercatorMaxXM = 20037508.3427892;
// Half the world's extent in integer world centimetres, as screen boxes clamp it.
inline constexpr double kWorldMaxCm = 2003750834.0;

inline constexpr double kWgs84A = 6378137.0;
inline constexpr double kWgs84F = 0.0033528106647474805;
inline constexpr double kWgs84E = 0.08181919084262149;
inline constexpr double kWgs84E2 = 0.006694379990141316;

// The 'no value' marker of doubles.
inline constexpr double kUnsetValue = 1.7e308;

// Writes metres x, y as integer world centimetres: clamped to
// +/-2147483647 and rounded half away from zero. NaN gives 0.
void ToWorldInt(double xM, double yM, int32_t& xCm, int32_t& yCm);

// Returns the rectangle in metres as integer world centimetres, edge by edge
// as ToWorldInt.
RectI ToWorldIntRect(const RectD& rectM);

// Returns the angle reduced to [0, 360).
double NormalizeDegrees(double deg);

// Returns a whole-degree rotation reduced to [0, 360).
int32_t NormalizeRotation(int32_t deg);
// Returns a rotation in hundredths of a degree reduced to [0, 36000).
int32_t NormalizeRotationCentiDeg(int32_t centiDeg);

// Sine and cosine of an angle in degrees; exactly 0 and +/-1 at multiples of
// 90 degrees, so that right-angle turns keep axis-aligned shapes exact.
void SinCosDeg(double deg, double& s, double& c);

// Single-precision sine and cosine of a whole-degree rotation, exact at
// multiples of 90 degrees like SinCosDeg.
void RotationSinCos(int32_t deg, float& s, float& c);

// Returns a speed given in units of 1/perKnot knot (1 for whole knots, 10 for
// tenths, 100 for hundredths) in millimetres per second, rounded half away
// from zero.
int64_t KnotsToMmPerS(uint64_t knotUnits, uint32_t perKnot);

// Returns the longitude brought into [-180, 180).
double NormalizeLongitude(double lonDeg);

// True when x holds the 'no value' marker.
bool IsUnsetValue(double x);

}  // namespace Velmar

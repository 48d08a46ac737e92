/*
 * Scales a colour's brightness by a round trip through hue, saturation and value, and compares
 * rectangles edge by edge with a tolerance.
 */
#include "s52/color.h"

#include <cmath>

#include "core/rounding.h"

namespace Velmar {

Color Color::AdjustBrightness(double factor) const {
  double rd = r / 255.0, gd = g / 255.0, bd = b / 255.0;
  const double mx = std::fmax(rd, std::fmax(gd, bd));
  const double mn = std::fmin(rd, std::fmin(gd, bd));
  const double diff = mx - mn;
  // Black has mx 0, so its saturation is set to 0 here instead of dividing by zero.
  const double s = std::fabs(mx) < 1e-6 ? 0.0 : diff / mx;
  double h = 0.0;
  if (std::fabs(mx - mn) >= 1e-6) {
    if (std::fabs(rd - mx) < 1e-6) {
      // Hue is counted in sextants from red; adding 6 keeps it from going negative when blue
      // exceeds green.
      h = (gd - bd) / diff + (gd < bd ? 6.0 : 0.0);
    } else if (std::fabs(gd - mx) < 1e-6) {
      h = (bd - rd) / diff + 2.0;
    } else {
      h = (rd - gd) / diff + 4.0;
    }
    h /= 6.0;
  }
  double v = mx * factor;
  // Clamping keeps the channels within 0..255 for the cast below. Doubling (100, 50, 0) gives v
  // 0.784 and the result (200, 100, 0).
  v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);

  int i = static_cast<int>(h * 6.0);
  const double f = h * 6.0 - i;
  i %= 6;
  const double p = v * (1.0 - s);
  const double q = v * (1.0 - f * s);
  const double t = v * (1.0 - (1.0 - f) * s);
  switch (i) {
    case 0: rd = v, gd = t, bd = p; break;
    case 1: rd = q, gd = v, bd = p; break;
    case 2: rd = p, gd = v, bd = t; break;
    case 3: rd = p, gd = q, bd = v; break;
    case 4: rd = t, gd = p, bd = v; break;
    default: rd = v, gd = p, bd = q; break;
  }
  auto channel = [](double c) { return static_cast<uint8_t>(RoundHalfAway(c * 255.0)); };
  return Color(channel(rd), channel(gd), channel(bd), a);
}

bool RectF::NotEqual(const RectF& o) const {
  return std::fabs(double(left) - double(o.left)) > 1e-6 || std::fabs(double(top) - double(o.top)) > 1e-6 ||
         std::fabs(double(right) - double(o.right)) > 1e-6 || std::fabs(double(bottom) - double(o.bottom)) > 1e-6;
}

}  // namespace Velmar

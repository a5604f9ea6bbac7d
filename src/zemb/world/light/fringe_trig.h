// Sine, cosine and angle of fringe phases, measured in turns, written so that the loops over a tile's
// lanes vectorise them: libm's are one call per value, which was the largest single cost of shading and
// decoding the pattern pictures. Polynomials on reduced arguments, accurate to about 1e-15: far below
// what 8-bit pictures resolve, and fine enough that noise-free decoding stays on the analytic surface.
#pragma once

#include <cmath>

namespace zemb {

// sin and cos of 2 pi `turns`.
inline void sincos_turns(double turns, double& sine, double& cosine) {
    const double r = turns - std::nearbyint(turns);  // -1/2 .. 1/2
    const double q = std::nearbyint(4 * r);          // the quarter turn nearest: -2 .. 2
    const double x = 2 * 3.14159265358979323846 * (r - 0.25 * q);  // -pi/4 .. pi/4
    const double z = x * x;
    // Taylor series to x^15 and x^16: the first term left out is below 1e-16 on this range.
    const double s = x * (1 + z * (-1.0 / 6 + z * (1.0 / 120 + z * (-1.0 / 5040 + z * (1.0 / 362880 +
                     z * (-1.0 / 39916800 + z * (1.0 / 6227020800 + z * (-1.0 / 1307674368000))))))));
    const double c = 1 + z * (-1.0 / 2 + z * (1.0 / 24 + z * (-1.0 / 720 + z * (1.0 / 40320 + z * (-1.0 / 3628800 +
                     z * (1.0 / 479001600 + z * (-1.0 / 87178291200 + z * (1.0 / 20922789888000))))))));
    // Turned by q quarter turns.
    const bool odd = q == 1 || q == -1;
    const double s0 = odd ? c : s, c0 = odd ? s : c;
    sine = q >= 2 || q <= -1 ? -s0 : s0;
    cosine = q >= 1 || q <= -2 ? -c0 : c0;
}

// The angle of (x, y) in turns, -1/2 .. 1/2, as atan2(y, x) / 2 pi; 0 where both are 0.
inline double atan2_turns(double y, double x) {
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kTanEighth = 0.41421356237309503;  // tan(pi / 8)
    const double ax = std::abs(x), ay = std::abs(y);
    const double high = ax > ay ? ax : ay, low = ax > ay ? ay : ax;
    const double t = high > 0 ? low / high : 0.0;  // 0 .. 1
    // atan t = pi/4 + atan((t - 1) / (t + 1)) above tan(pi/8), so the polynomial needs |u| <= tan(pi/8).
    const bool above = t > kTanEighth;
    const double u = above ? (t - 1) / (t + 1) : t;
    const double z = u * u;
    // atan(u) / u in z = u^2, a Chebyshev fit of degree 9 on 0 .. tan^2(pi/8): error below 1e-15.
    const double p = 0.99999999999999889 + z * (-0.33333333333225484 + z * (0.19999999978970479 +
                     z * (-0.1428571269566894 + z * (0.11111049874817293 + z * (-0.090895473130228499 +
                     z * (0.076737092258021722 + z * (-0.065069983389187638 + z * (0.050279620124883656 +
                     z * -0.025358494938660062))))))));
    double a = u * p + (above ? kPi / 4 : 0.0);  // atan(low / high), 0 .. pi/4
    a = ay > ax ? kPi / 2 - a : a;
    a = x < 0 ? kPi - a : a;
    a = y < 0 ? -a : a;
    return a * (0.5 / kPi);
}

}  // namespace zemb

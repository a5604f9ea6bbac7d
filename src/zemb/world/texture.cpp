/*
 * Gives a smooth pseudo-random value for a point by blending the four nearest entries of a 64 by
 * 64 table. The table is filled from a fixed seed on the first call and then only read, so equal
 * coordinates give equal values.
 */
#include "world/texture.h"

#include <array>
#include <cmath>

#include "world/noise.h"

namespace zemb {

namespace {

constexpr int kSide = 64;          // lattice points a side
constexpr double kCell = 1.2;      // mm between lattice points

struct Table {
    std::array<float, kSide * kSide> values;
    Table() {
        Random random(0x7E97E7, 0);
        for (float& v : values) v = float(2 * random.uniform() - 1);
    }
};

}  // namespace

double surface_texture(double x, double y) {
    static const Table table;
    const double fx = x / kCell, fy = y / kCell;
    const double ix = std::floor(fx), iy = std::floor(fy);
    const double ax = fx - ix, ay = fy - iy;
    // The mask wraps negative cells too: x = -0.6 gives ix = -1, ax = 0.5, x0 = 63 and x1 = 0.
    const int x0 = int(long(ix) & (kSide - 1)), y0 = int(long(iy) & (kSide - 1));
    const int x1 = (x0 + 1) & (kSide - 1), y1 = (y0 + 1) & (kSide - 1);
    const float* v = table.values.data();
    const double top = v[y0 * kSide + x0] + ax * (v[y0 * kSide + x1] - v[y0 * kSide + x0]);
    const double bottom = v[y1 * kSide + x0] + ax * (v[y1 * kSide + x1] - v[y1 * kSide + x0]);
    return top + ay * (bottom - top);
}

}  // namespace zemb

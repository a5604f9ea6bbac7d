#include "world/scene/texture.h"

#include <array>
#include <cmath>

#include "world/light/noise.h"
#include "world/render/lane_code.h"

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

const Table& table() {
    static const Table instance;
    return instance;
}

}  // namespace

ZEMB_LANE_LOOPS void surface_textures(const double* x, const double* y, int n, double* out) {
    const float* v = table().values.data();
    for (int i = 0; i < n; ++i) {
        const double fx = x[i] / kCell, fy = y[i] / kCell;
        const double ix = std::floor(fx), iy = std::floor(fy);
        const double ax = fx - ix, ay = fy - iy;
        // The lattice cell modulo the table, in doubles (exact for whole numbers): 32-bit conversions
        // vectorise, 64-bit ones do not.
        const int x0 = int(ix - kSide * std::floor(ix / kSide)), y0 = int(iy - kSide * std::floor(iy / kSide));
        const int x1 = (x0 + 1) & (kSide - 1), y1 = (y0 + 1) & (kSide - 1);
        const double top = v[y0 * kSide + x0] + ax * (v[y0 * kSide + x1] - v[y0 * kSide + x0]);
        const double bottom = v[y1 * kSide + x0] + ax * (v[y1 * kSide + x1] - v[y1 * kSide + x0]);
        out[i] = top + ay * (bottom - top);
    }
}

}  // namespace zemb

// A rigid transform applied to a point map in place.
#include <cmath>

#include "cameras/capture/row_bands.h"
#include "core/errors.h"
#include "tools/point_clouds/point_transform.h"
#include "zemb/tools.h"

namespace zemb {

namespace {

// One pass over the values, three at a time. NaN stays NaN through the arithmetic by itself, so the loop
// has no branch; a point of which only some coordinates are NaN becomes all NaN, as a point the library
// never measured.
__attribute__((always_inline)) inline void transform_loop(double* values, std::size_t points, const double* r,
                                                         const double* t) {
    const double r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3], r4 = r[4], r5 = r[5], r6 = r[6], r7 = r[7], r8 = r[8];
    const double t0 = t ? t[0] : 0.0, t1 = t ? t[1] : 0.0, t2 = t ? t[2] : 0.0;
    for (std::size_t i = 0; i < points; ++i) {
        double* p = values + 3 * i;
        const double x = p[0], y = p[1], z = p[2];
        const double invalid = (x - x) + (y - y) + (z - z);  // 0, or NaN when any coordinate is NaN
        p[0] = r0 * x + r1 * y + r2 * z + t0 + invalid;
        p[1] = r3 * x + r4 * y + r5 * z + t1 + invalid;
        p[2] = r6 * x + r7 * y + r8 * z + t2 + invalid;
    }
}

// The same loop built for the wide vectors of the processor, where it has them: the loop vectoriser turns
// the stride-3 loads and stores into vector shuffles and the pass runs at the speed of memory, which the
// baseline two-double vectors do not reach.
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2,fma"))) void transform_avx512(
    double* values, std::size_t points, const double* r, const double* t) {
    transform_loop(values, points, r, t);
}

__attribute__((target("avx2,fma"))) void transform_avx2(double* values, std::size_t points, const double* r,
                                                        const double* t) {
    transform_loop(values, points, r, t);
}

void transform_baseline(double* values, std::size_t points, const double* r, const double* t) {
    transform_loop(values, points, r, t);
}

void transform(double* values, std::size_t points, const double* r, const double* t) {
    static const auto chosen = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")
                                   ? &transform_avx512
                                   : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? &transform_avx2
                                                                                                     : &transform_baseline;
    chosen(values, points, r, t);
}

}  // namespace

void transform_point_map(PointMapData& map, const double* rotation9, const double* translation3) {
    // Both cores share the pass, band by band of rows; the normals of a band turn with its points, and
    // do not move.
    double* points = map.point_data();
    double* normals = map.normal_data();
    for_each_pixel_band(map.size.width, map.size.height, [&](std::size_t first, std::size_t end) {
        transform(points + 3 * first, end - first, rotation9, translation3);
        if (normals) transform(normals + 3 * first, end - first, rotation9, nullptr);
    });
}

}  // namespace zemb

namespace Zemb {

bool TransformPointCloud(const double* rotation9, const double* translation3, PointMap& map) {
    const char* op = "TransformPointCloud";
    if (!rotation9 || !translation3)
        return zemb::fail(Error_InvalidArgument, op, "the rotation and the translation are needed");
    std::shared_ptr<zemb::PointMapData> data = zemb::point_map_store().find(op, map);
    if (!data) return false;
    for (int i = 0; i < 12; ++i) {
        const double v = i < 9 ? rotation9[i] : translation3[i - 9];
        if (!std::isfinite(v)) return zemb::fail(Error_InvalidArgument, op, "the transform holds a value that is not finite");
    }
    zemb::transform_point_map(*data, rotation9, translation3);
    zemb::succeed();
    return true;
}

}  // namespace Zemb

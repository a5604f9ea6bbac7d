/*
 * Checks a sensor region and finds the nearest valid one, treating x with width and y with height
 * as two independent axes that differ only in step and limit. The check returns the first fault it
 * meets, x before y. The all-zero region bypasses both paths. What adjust_roi() returns passes
 * roi_fault() for the same sensor, so the two must change together.
 */
#include "cameras/core/roi_rules.h"

#include <algorithm>
#include <cstdint>

namespace zemb {
namespace {

// The minimum side is a multiple of both steps; otherwise clamping a size up to it would break the
// step rule.
constexpr int kColumnStep = 8, kRowStep = 2, kMinimumSide = 64;

// The multiple of `step` nearest to `value` (halves round up).
std::int64_t round_to(std::int64_t value, int step) {
    // Integer division cuts toward zero, so negatives need their own branch to round down. With
    // step 8, 12 has 8 below it and goes up to 16, while -5 has -8 below it and stays there.
    const std::int64_t down = (value >= 0 ? value / step : -((-value + step - 1) / step)) * step;
    return (value - down) * 2 >= step ? down + step : down;
}

std::string side_fault(const char* edge, const char* side, std::int64_t at, std::int64_t size, int step, int limit,
                       const char* limit_name) {
    if (at < 0) return std::string(edge) + " " + std::to_string(at) + " is negative";
    if (at % step) return std::string(edge) + " " + std::to_string(at) + " is not a multiple of " + std::to_string(step);
    if (size % step) return std::string(side) + " " + std::to_string(size) + " is not a multiple of " + std::to_string(step);
    // Zero and negative multiples of the step pass the test above and are caught here.
    if (size < kMinimumSide)
        return std::string(side) + " " + std::to_string(size) + " is less than " + std::to_string(kMinimumSide);
    // Ending exactly at the limit is allowed: on a width of 1280, 1216 + 64 passes. The 64-bit
    // operands keep the sum of two 32-bit values from overflowing.
    if (at + size > limit)
        return std::string(edge) + " + " + side + " = " + std::to_string(at + size) + " goes beyond the sensor " +
               limit_name + " " + std::to_string(limit);
    return "";
}

// One axis of the nearest valid region.
void adjust_axis(std::int32_t& at, std::int32_t& size, int step, int limit) {
    const std::int64_t largest = limit / step * step;
    // std::clamp needs its lower bound not above its upper one, which is why adjust_roi() turns
    // away sensors under 64 pixels on either side first.
    std::int64_t s = std::clamp<std::int64_t>(round_to(size, step), kMinimumSide, largest);
    // The size is settled first because it decides how far the edge may go. With step 8 and limit
    // 1284, edge 1255 and size 100 round to 1256 and 104; the edge is then held to 1176, so the
    // region ends at 1280.
    std::int64_t a = std::clamp<std::int64_t>(round_to(at, step), 0, (limit - s) / step * step);
    size = static_cast<std::int32_t>(s);
    at = static_cast<std::int32_t>(a);
}

}  // namespace

Zemb::ROIRange roi_range(int sensor_width, int sensor_height) {
    Zemb::ROIRange r;
    r.x_step = r.width_step = kColumnStep;
    r.y_step = r.height_step = kRowStep;
    r.width_min = r.height_min = kMinimumSide;
    r.width_max = sensor_width / kColumnStep * kColumnStep;
    r.height_max = sensor_height / kRowStep * kRowStep;
    return r;
}

std::string roi_fault(const Zemb::ROI& roi, int sensor_width, int sensor_height) {
    // Without this exit the all-zero region would be refused for being under the minimum side.
    if (whole_sensor(roi)) return "";
    std::string fault = side_fault("x", "width", roi.x, roi.width, kColumnStep, sensor_width, "width");
    if (fault.empty()) fault = side_fault("y", "height", roi.y, roi.height, kRowStep, sensor_height, "height");
    return fault;
}

Zemb::ROI adjust_roi(const Zemb::ROI& roi, int sensor_width, int sensor_height) {
    // A sensor too small for any region has only the whole-sensor one.
    if (whole_sensor(roi) || sensor_width < kMinimumSide || sensor_height < kMinimumSide) return Zemb::ROI();
    Zemb::ROI out = roi;
    adjust_axis(out.x, out.width, kColumnStep, sensor_width);
    adjust_axis(out.y, out.height, kRowStep, sensor_height);
    return out;
}

}  // namespace zemb

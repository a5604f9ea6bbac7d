// Geometry records exchanged by value with the library.
#pragma once

#include "zemb/types.h"

namespace Zemb {

// Carries sizes and rectangles between caller and library as plain 32-bit integers that start at
// zero, with compile-time checks pinning each record's byte layout. The constructors store what
// they are given, so negative or oversized values pass through unchecked.
struct Size {
    Size() = default;
    Size(std::int32_t w, std::int32_t h) : width(w), height(h) {}
    std::int32_t width = 0;
    std::int32_t height = 0;
};
static_assert(sizeof(Size) == 8 && alignof(Size) == 4, "Size layout");
// Swapping the two fields would keep the size at 8, so only the offsets catch it.
static_assert(offsetof(Size, width) == 0 && offsetof(Size, height) == 4, "Size layout");

// Origin comes first, then extent; all four arguments share one type, so a swapped pair still
// compiles.
struct ROI {
    ROI() = default;
    ROI(std::int32_t x_, std::int32_t y_, std::int32_t w, std::int32_t h) : x(x_), y(y_), width(w), height(h) {}
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};
static_assert(sizeof(ROI) == 16 && alignof(ROI) == 4, "ROI layout");
static_assert(offsetof(ROI, x) == 0 && offsetof(ROI, y) == 4 && offsetof(ROI, width) == 8 &&
                  offsetof(ROI, height) == 12,
              "ROI layout");

// The steps and limits a region of interest must respect on one camera.
struct ROIRange {
    // Steps default to zero, so fill the record before dividing by one.
    std::int32_t x_step = 0;
    std::int32_t y_step = 0;
    std::int32_t width_step = 0;
    std::int32_t height_step = 0;
    std::int32_t width_min = 0;
    std::int32_t height_min = 0;
    std::int32_t width_max = 0;
    std::int32_t height_max = 0;
};
static_assert(sizeof(ROIRange) == 32 && alignof(ROIRange) == 4, "ROIRange layout");
// Eight 4-byte fields without padding: the last starts at 7 * 4 = 28 and ends at 32.
static_assert(offsetof(ROIRange, x_step) == 0 && offsetof(ROIRange, y_step) == 4 &&
                  offsetof(ROIRange, width_step) == 8 && offsetof(ROIRange, height_step) == 12 &&
                  offsetof(ROIRange, width_min) == 16 && offsetof(ROIRange, height_min) == 20 &&
                  offsetof(ROIRange, width_max) == 24 && offsetof(ROIRange, height_max) == 28,
              "ROIRange layout");

}  // namespace Zemb

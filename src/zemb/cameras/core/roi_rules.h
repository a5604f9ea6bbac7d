// The rules a sensor region of interest follows.
//
// A region is either all zero, meaning the whole sensor, or: x and width multiples of 8, y and height
// multiples of 2 (the sensor reads pixel groups of 8 columns and pairs of rows), at least 64 x 64
// pixels, and inside the sensor. The ROIRange record reports exactly these steps and limits.
#pragma once

#include <string>

#include "zemb/records.h"

namespace zemb {

Zemb::ROIRange roi_range(int sensor_width, int sensor_height);

// "" when `roi` follows the rules, otherwise why not ("x 3 is not a multiple of 8").
std::string roi_fault(const Zemb::ROI& roi, int sensor_width, int sensor_height);

// The valid region nearest to `roi`: each edge rounded to its step and the size kept at least the
// minimum, then moved inside the sensor. An all-zero region stays as it is.
Zemb::ROI adjust_roi(const Zemb::ROI& roi, int sensor_width, int sensor_height);

// Whether the region is the whole sensor (all zero).
inline bool whole_sensor(const Zemb::ROI& roi) { return roi.x == 0 && roi.y == 0 && roi.width == 0 && roi.height == 0; }

}  // namespace zemb

// Reading the code ring around a dark dot: a cheap look first, then the ring sampled along the dot's
// ellipse, its sector boundaries placed, and the word checked against the family's shape and codes.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "markers/marker_family.h"
#include "tools/markers/dark_ellipse_fit.h"
#include "tools/markers/grey_image.h"

namespace zemb {

constexpr int kSamplesPerSector = 16;

// The unit directions of the ring's samples, sample i at the angle 2 pi i / (sectors x kSamplesPerSector)
// counter-clockwise as seen on the image (whose y axis points down). Every reading of the ring uses these
// angles, so their sines and cosines are taken once per detection. The table goes twice round, so that a
// sector read from any starting sample needs no wrapping of the index.
class RingDirections {
public:
    explicit RingDirections(int sectors);
    int count() const { return count_; }
    // Sample i, for 0 <= i < 2 count().
    const Eigen::Vector2d& operator[](int i) const { return unit_[std::size_t(i)]; }

private:
    int count_;
    std::vector<Eigen::Vector2d> unit_;
};

struct Ring {
    int code = 0;            // 0: no valid code
    std::uint32_t word = 0;  // bit k: sector k is dark, counting from `offset`
    int offset = 0;          // the sample where sector 0 begins
};

// A cheap look before the work of fitting the dot: a dark middle, a light gap all round and a ring with
// dark and light parts, at the radii the family has.
bool could_be_marker(const GreyImage& image, const Blob& blob, const MarkerFamily& family,
                     const RingDirections& directions);

// The ring of a fitted dot, read counter-clockwise as seen on the image in any rotation; code 0 unless it
// reads as a valid code of the family with a light gap inside and light board outside.
Ring read_ring(const GreyImage& image, const Blob& dot, const MarkerFamily& family, const RingDirections& directions);

}  // namespace zemb

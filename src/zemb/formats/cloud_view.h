// A point map as a point-cloud file sees it.
#pragma once

#include <cstddef>

#include "zemb/image.h"

namespace zemb {

// size.width * size.height points in row order, so the file stays organised.
struct CloudView {
    Zemb::Size size;
    const double* points = nullptr;          // x, y, z per point, millimetres
    const double* normals = nullptr;         // nx, ny, nz per point, or null
    const unsigned char* colours = nullptr;  // one pixel of `colour_type` per point, or null
    Zemb::ImageType::Enum colour_type = Zemb::ImageType::None;

    std::size_t count() const { return std::size_t(size.width) * std::size_t(size.height); }
};

}  // namespace zemb

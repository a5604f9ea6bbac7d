// The marker family that a CodedCircleMarkerType describes.
#pragma once

#include "markers/marker_family.h"
#include "zemb/tools.h"

namespace zemb {

inline MarkerFamily marker_family_of(const Zemb::CodedCircleMarkerType& type) {
    MarkerFamily family;
    family.sectors = type.N;
    family.r1 = type.r1_to_r0_ratio;
    family.r2 = type.r2_to_r0_ratio;
    return family;
}

}  // namespace zemb

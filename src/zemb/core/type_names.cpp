// Names and pixel sizes of the nested enumerations.
#include "zemb/types.h"

namespace Zemb {

const char* SystemListDeviceType::ToString(Enum type) {
    switch (type) {
        case USB: return "USB";
        case GigE: return "GigE";
        case All: return "All";
    }
    // Reached by a value that no case names, such as an out-of-range integer cast to Enum.
    return "Unknown";
}

const char* ImageType::ToString(Enum type) {
    switch (type) {
        case None: return "None";
        case Mono8: return "Mono8";
        case RGB8: return "RGB8";
        case BGR8: return "BGR8";
    }
    return "Unknown";
}

// Bytes per pixel: one for a single 8-bit channel, three for RGB8 and BGR8, which differ only in
// channel order.
std::uint64_t ImageType::GetPixelSize(Enum type) {
    switch (type) {
        case Mono8: return 1;
        case RGB8:
        case BGR8: return 3;
        case None: break;
    }
    // None and unnamed values give 0, so a buffer size multiplied from it is 0 as well.
    return 0;
}

const char* PointMapType::ToString(Enum type) {
    switch (type) {
        case None: return "None";
        case PointsOnly: return "PointsOnly";
        case PointsNormals: return "PointsNormals";
    }
    return "Unknown";
}

}  // namespace Zemb

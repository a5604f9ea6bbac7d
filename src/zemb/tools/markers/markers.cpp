// Coded circle marker detection through the library interface.
#include <algorithm>

#include "tools/markers/grey_image.h"
#include "tools/markers/marker_detector.h"
#include "tools/markers/marker_family_of.h"
#include "zemb/tools.h"

namespace Zemb {

int DetectCodedCircleMarker(const Image& image, const CodedCircleMarkerType& type, int* count,
                            CodedCircleMarker* markers) {
    const char* op = "DetectCodedCircleMarker";
    // Cleared before the checks, so a failed call with a valid `count` reports no markers.
    if (count) *count = 0;
    if (!count || !markers) {
        zemb::fail(Error_InvalidArgument, op, "the count and the marker buffer are needed");
        return Error_InvalidArgument;
    }
    zemb::GreyImage grey;
    // grey_image has already set the error for `op`, so only the code is returned here.
    if (!zemb::grey_image(op, image, grey)) return Error_InvalidHandle;
    // A family other than the printed one simply finds nothing.
    const std::vector<zemb::FoundMarker> found = zemb::detect_markers(grey, zemb::marker_family_of(type));
    // No buffer size is passed: `markers` must have room for kMaxCodedCircleMarkers entries, and
    // markers found beyond that number are left out.
    const int written = int(std::min<std::size_t>(found.size(), kMaxCodedCircleMarkers));
    for (int i = 0; i < written; ++i) {
        markers[i].x = found[i].centre.x();
        markers[i].y = found[i].centre.y();
        markers[i].code = found[i].code;
    }
    *count = written;
    // Finding nothing also counts as success, with a count of 0.
    zemb::succeed();
    return 0;
}

}  // namespace Zemb

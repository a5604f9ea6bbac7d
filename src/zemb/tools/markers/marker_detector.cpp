/*
 * Passes each dark region through successive tests, dropping it at the first failure; `dot` starts
 * from region moments and is refined in place for the ring reading and centre correction.
 */
#include "tools/markers/marker_detector.h"

#include "tools/markers/dark_ellipse_fit.h"
#include "tools/markers/dark_regions.h"
#include "tools/markers/perspective_centre.h"
#include "tools/markers/ring_code.h"

namespace zemb {

std::vector<FoundMarker> detect_markers(const GreyImage& image, const MarkerFamily& family) {
    std::vector<FoundMarker> found;
    if (!family.valid() || image.width < 8 || image.height < 8) return found;
    const RingDirections directions(family.sectors);
    // The light level is measured in the middle of the gap between dot and ring.
    const double gap_from = 1 + 0.25 * (family.r1 - 1), gap_to = 1 + 0.75 * (family.r1 - 1);
    for (const DarkRegion& region : dark_regions(image)) {
        if (!region.looks_like_ellipse(6)) continue;
        Blob dot = Blob::of(region);
        if (!could_be_marker(image, dot, family, directions)) continue;
        // Has to come before read_ring, which thresholds halfway between the dot's dark and light
        // levels. For r1 = 2 the light is fitted from 1.25 to 1.75 radii, with a reach of 1.5.
        if (!fit_dark_ellipse(image, dot, gap_from, gap_to, (1 + family.r1) / 2)) continue;
        const Ring ring = read_ring(image, dot, family, directions);
        if (ring.code == 0) continue;
        FoundMarker marker;
        marker.code = ring.code;
        marker.dot_centre = dot.centre;
        marker.shape = dot.shape;
        // The shift is zero if no ring edge could be placed, leaving the dot's own centre.
        marker.centre = dot.centre - perspective_shift(image, dot, family, directions, ring);
        found.push_back(marker);
    }
    return found;
}

}  // namespace zemb

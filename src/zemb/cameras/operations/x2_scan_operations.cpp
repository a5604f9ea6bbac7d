// Zemb::X2's fixed line scan: start, read what it has measured so far, stop.
#include <cmath>
#include <limits>

#include "cameras/core/x2_camera.h"
#include "cameras/operations/camera_operations.h"
#include "point_maps/point_map_data.h"

namespace zemb {
namespace {

using Camera = X2Camera;

// The scan whose points a read gives: the running one, else the last one stopped.
const LineScan* scan_to_read(const char* op, Camera& camera) {
    if (!camera.core.require_open(op)) return nullptr;
    if (!camera.scan) fail(Zemb::Error_NoData, op, "no fixed line scan has been started");
    return camera.scan.get();
}

}  // namespace
}  // namespace zemb

namespace Zemb {

using zemb::Camera;
using zemb::fail;
using zemb::with_camera;

bool X2::StartFixedLineScan(const CaptureOptions& opts) {
    return with_camera<Camera>("X2::StartFixedLineScan", *this, false,
                               [&](Camera& c) {
        return zemb::x2_start_line_scan("X2::StartFixedLineScan", c, opts) && zemb::camera_operations::keep_as_current(c, opts);
    });
}

bool X2::StartFixedLineScan() {
    return with_camera<Camera>("X2::StartFixedLineScan", *this, false, [](Camera& c) {
        return zemb::x2_start_line_scan("X2::StartFixedLineScan", c, c.current);
    });
}

// The camera's own line-scan map, refreshed; PointMapDestroy refuses it as it refuses the frame's.
PointMap X2::GetFixedLineScanPointMap() {
    const char* op = "X2::GetFixedLineScanPointMap";
    PointMap made;
    with_camera<Camera>(op, *this, false, [&](Camera& c) {
        const zemb::LineScan* scan = zemb::scan_to_read(op, c);
        return scan && c.scan_map.refresh(op, *scan, made);
    });
    return made;
}

// Into the caller's map: an empty handle receives a new map; a map of the scan's size has its points
// overwritten (its normals, which a line scan does not measure, become NaN); a map of another size is
// refused and left as it was, since replacing it would orphan or destroy memory the caller still holds.
bool X2::GetFixedLineScanPointMap(PointMap& map) {
    const char* op = "X2::GetFixedLineScanPointMap";
    return with_camera<Camera>(op, *this, false, [&](Camera& c) {
        const zemb::LineScan* scan = zemb::scan_to_read(op, c);
        if (!scan) return false;
        const Size size = scan->size();
        if (map.slot == 0 && map.generation == 0) {
            auto made = zemb::make_point_map(op, PointMapType::PointsOnly, size);
            if (!made) return false;
            scan->copy_points(made->point_data());
            map = zemb::publish(std::move(made));
            return true;
        }
        std::shared_ptr<zemb::PointMapData> target = zemb::point_map_store().find(op, map);
        if (!target) return false;
        if (target->size.width != size.width || target->size.height != size.height)
            return fail(Error_InvalidArgument, op,
                        "the point map is " + std::to_string(target->size.width) + " x " +
                            std::to_string(target->size.height) + ", the scan's is " + std::to_string(size.width) +
                            " x " + std::to_string(size.height) + "; pass a map of that size or an empty PointMap");
        scan->copy_points(target->point_data());
        if (double* normals = target->normal_data())
            std::fill_n(normals, target->values(), std::numeric_limits<double>::quiet_NaN());
        return true;
    });
}

bool X2::StopFixedLineScan() {
    const char* op = "X2::StopFixedLineScan";
    return with_camera<Camera>(op, *this, false, [&](Camera& c) {
        if (!c.core.require_open(op)) return false;
        if (!c.scanning) return fail(Error_NoData, op, "no fixed line scan is running");
        c.scan->stop();
        c.scanning = false;
        return true;
    });
}

}  // namespace Zemb

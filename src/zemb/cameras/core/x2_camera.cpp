/*
 * Manages what an X2 adds to the camera core: the other cameras' frames, the correspondence maps
 * and the line scan's state. The core opens first, because the right frame may borrow the maps of
 * core.frame. When it does, one correspondence map serves both reference cameras; otherwise each
 * has its own. After a capture, measured_with() compares the new reference with the previous one
 * to decide which handles go stale.
 */
#include "cameras/core/x2_camera.h"

#include <string>
#include <utility>

#include "core/errors.h"
#include "core/quoted.h"
#include "core/resource_store.h"

namespace zemb {

bool not_scanning(const char* op, const X2Camera& camera) {
    if (!camera.scanning) return true;
    return fail(Zemb::Error_Busy, op, "a fixed line scan is running; StopFixedLineScan ends it");
}

CorrespondenceFrame::~CorrespondenceFrame() {
    // The handle exists only once allocate() has succeeded, so an unallocated map has nothing to
    // withdraw.
    if (map_) correspond_map_store().withdraw(handle_);
}

bool CorrespondenceFrame::allocate(const char* op, const CameraModel& sensor) {
    if (map_) return true;
    auto map = make_map(op, Zemb::Size(sensor.width, sensor.height), 2, kNoCorrespondence, Owner::Camera);
    if (!map) return false;
    map_ = map;
    handle_ = correspond_map_store().create(std::move(map));
    return true;
}

void CorrespondenceFrame::renew_handle() {
    correspond_map_store().withdraw(handle_);
    handle_ = correspond_map_store().create(map_);
}

namespace {

// An X2's CoordinateSelect_CameraExtra is the frame of an extra camera, which not every device has.
std::string missing_frame(const VirtualDevice& device, std::uint32_t coordinate) {
    if (coordinate != Zemb::X2::CustomTransformOptions::CoordinateSelect_CameraExtra || device.extra) return "";
    return "coordinate_select 4 (CameraExtra) names the extra camera, which " + quoted_text(device.name) +
           " does not have";
}

}  // namespace

X2Camera::X2Camera(std::shared_ptr<const VirtualDevice> device)
    : core("X2", device, Zemb::CameraID_Left, {kCoordinates, &missing_frame}), table(x2_option_table(*device)) {
    // Done in the body because it needs both `table` and `current` constructed.
    fit_options(table, &current);
}

// The sweep thread goes before the frames it was measured for.
X2Camera::~X2Camera() { scan.reset(); }

bool X2Camera::open(const char* op) {
    if (!core.open(op)) return false;
    const VirtualDevice& d = *core.device;
    // The chain stops at the first failure, and the core is then closed again. Parts already
    // allocated stay, and a later open() passes over them, since their allocation returns true at
    // once.
    const bool allocated = right.allocate_beside(op, *d.right, core.frame) &&
                           (!d.extra || extra.allocate_image(op, *d.extra)) && left_correspondence.allocate(op, d.left) &&
                           (right.shares_maps_with(core.frame) || right_correspondence.allocate(op, *d.right));
    if (!allocated) core.close();
    return allocated;
}

void X2Camera::close() {
    // The scan is stopped but not destroyed, so its points can still be read. It is null until a
    // scan has been started.
    if (scan) scan->stop();
    scanning = false;
    core.close();
}

const CameraModel* X2Camera::sensor_of(const char* op, Zemb::CameraID cid) const {
    const CameraModel* sensor = cid == Zemb::CameraID_Left || cid == Zemb::CameraID_Right || cid == Zemb::CameraID_Extra
                                    ? core.device->camera(cid)
                                    : nullptr;
    if (!sensor)
        fail(Zemb::Error_InvalidArgument, op,
             "camera id " + std::to_string(unsigned(cid)) + " names no camera of " + quoted_text(core.device->name) +
                 " (left = 1, right = 2" + (core.device->extra ? ", extra = 4)" : ")"));
    return sensor;
}

Frame* X2Camera::frame_of(const char* op, Zemb::CameraID cid) {
    // The id has to be checked first, because frame() gives the extra frame for any id that is
    // neither left nor right.
    return sensor_of(op, cid) ? &frame(cid) : nullptr;
}

CorrespondenceFrame& X2Camera::correspondence_of(Zemb::CameraID reference_camera) {
    // An unallocated right map means the cameras share their maps, so the left one serves for
    // either reference.
    return reference_camera == Zemb::CameraID_Right && right_correspondence.allocated() ? right_correspondence
                                                                                          : left_correspondence;
}

void X2Camera::measured_with(Zemb::CameraID measured) {
    // `reference` still holds the previous camera here and must be updated last. With separate
    // maps, a right capture after a left one renews the left camera's handles; a second right
    // capture renews none.
    if (measured != reference && !right.shares_maps_with(core.frame)) {
        frame(reference).renew_map_handles();
        correspondence_of(reference).renew_handle();
    }
    reference = measured;
}

}  // namespace zemb

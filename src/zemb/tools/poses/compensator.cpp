// Compensation against fixed markers: the markers seen in a reference capture anchor later ones.
#include <map>
#include <mutex>
#include <string>

#include "core/registry.h"
#include "tools/markers/marker_family_of.h"
#include "tools/point_clouds/point_transform.h"
#include "tools/poses/marker_points.h"
#include "tools/poses/rigid_fit.h"
#include "tools/status.h"
#include "zemb/system.h"
#include "zemb/tools.h"

namespace zemb {

namespace {

// Pairs whose residual is this far (mm) beyond the others' fit are dropped from a motion at least.
constexpr double kOutlierToleranceMm = 0.05;

// What one compensator keeps between calls. An empty reference means that no Initialize has
// succeeded, and motion has a meaning only while has_motion is true. The members after the mutex
// are read and written under it.
struct CompensatorState {
    std::mutex mutex;  // one compensator may be used from several threads
    std::map<int, SurfaceCircle> reference;
    int min_markers = 0;
    bool has_motion = false;
    RigidMotion motion;  // from the latest capture's frame into the reference's
};

// The registry is a function-local static, so it is built on first use and exists even when a
// compensator is constructed during static initialisation.
HandleRegistry<CompensatorState>& compensators() {
    static HandleRegistry<CompensatorState> registry;
    return registry;
}

// The compensators mark the printed family of the scene: the markers' own default description.
MarkerFamily fixed_marker_family() { return marker_family_of(Zemb::CodedCircleMarkerType()); }

// Sets the error for op when the handle is unknown. The shared pointer it returns keeps the state
// alive for the length of the caller's work.
std::shared_ptr<CompensatorState> state_of(const char* op, Zemb::HandleValue handle) {
    std::shared_ptr<CompensatorState> state = compensators().find(handle);
    if (!state) fail(Zemb::Error_InvalidHandle, op, "compensator is no longer valid");
    return state;
}

}  // namespace

}  // namespace zemb

namespace Zemb {

// The object holds only a handle; the state itself lives in the registry.
Compensator_FixedMarkers::Compensator_FixedMarkers()
    : state_(zemb::compensators().add(std::make_shared<zemb::CompensatorState>())) {}

// A call still running on another thread has its own shared pointer, so the state outlasts the
// removal until that call ends.
Compensator_FixedMarkers::~Compensator_FixedMarkers() { zemb::compensators().remove(state_); }

// Locates the markers of the reference capture and stores them by code, returning how many there
// are. The stored state changes only at the end, so a failed call leaves the earlier reference and
// motion in place.
int Compensator_FixedMarkers::Initialize(const PointMap& map, const Image& image, int min_markers) {
    const char* op = "Compensator_FixedMarkers::Initialize";
    std::shared_ptr<zemb::CompensatorState> state = zemb::state_of(op, state_);
    if (!state) return Error_InvalidHandle;
    // Three points not on one line are the fewest that fix a rigid motion.
    if (min_markers < 3)
        return zemb::failure(Error_InvalidArgument, op, "at least 3 markers are needed, not " + std::to_string(min_markers));
    zemb::GreyImage grey;
    std::shared_ptr<zemb::PointMapData> points;
    if (!zemb::image_and_map(op, image, map, grey, points)) return GetLastError();
    std::map<int, zemb::SurfaceCircle> found = zemb::marker_points(grey, *points, zemb::fixed_marker_family());
    if (int(found.size()) < min_markers)
        return zemb::failure(Error_NotFound, op,
                             std::to_string(found.size()) + " markers in view, " + std::to_string(min_markers) + " needed");
    // Taken only after the detection, so other threads do not wait for the image work.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->reference = std::move(found);
    state->min_markers = min_markers;
    // An earlier motion led into the old reference's frame and must not be applied for the new
    // one.
    state->has_motion = false;
    zemb::succeed();
    return int(state->reference.size());
}

// Finds the markers in a new capture, pairs them by code with the reference and fits the motion
// that carries the new positions onto the old. Apply uses the result later. A failed call leaves
// the stored motion and rms_mm unchanged.
bool Compensator_FixedMarkers::Update(const PointMap& map, const Image& image, double& rms_mm) {
    const char* op = "Compensator_FixedMarkers::Update";
    std::shared_ptr<zemb::CompensatorState> state = zemb::state_of(op, state_);
    if (!state) return false;
    std::map<int, zemb::SurfaceCircle> reference;
    int min_markers;
    {
        // The reference is copied out so that the lock is not held through detection and fitting.
        std::lock_guard<std::mutex> lock(state->mutex);
        reference = state->reference;
        min_markers = state->min_markers;
    }
    if (reference.empty()) return zemb::fail(Error_NotInitialized, op, "the compensator has no reference yet");
    zemb::GreyImage grey;
    std::shared_ptr<zemb::PointMapData> points;
    if (!zemb::image_and_map(op, image, map, grey, points)) return false;
    const std::map<int, zemb::SurfaceCircle> now = zemb::marker_points(grey, *points, zemb::fixed_marker_family());
    std::vector<Eigen::Vector3d> from, to;
    // from and to run in parallel: entry i of both belongs to the same code.
    for (int code : zemb::common_codes(now, reference)) {
        from.push_back(now.at(code).centre);
        to.push_back(reference.at(code).centre);
    }
    if (int(from.size()) < min_markers)
        return zemb::fail(Error_NotFound, op,
                          std::to_string(from.size()) + " reference markers in view, " + std::to_string(min_markers) +
                              " needed");
    zemb::RigidMotion motion;
    // The count is tested again because the fit may drop outliers: with min_markers 4, five pairs
    // of which two are dropped leave 3, and the motion is refused.
    if (!zemb::fit_rigid(from, to, zemb::kOutlierToleranceMm, motion) || motion.kept < min_markers)
        return zemb::fail(Error_NotFound, op, "too few reference markers agree on one motion");
    {
        // The motion and its flag change under one lock, so Apply cannot see one without the
        // other.
        std::lock_guard<std::mutex> lock(state->mutex);
        state->motion = motion;
        state->has_motion = true;
    }
    rms_mm = motion.rms;
    zemb::succeed();
    return true;
}

// Moves the map in place into the reference's frame with the motion of the last successful Update,
// so Update should have run on the same capture first. A second Apply on the same map moves it
// again.
bool Compensator_FixedMarkers::Apply(PointMap& map) {
    const char* op = "Compensator_FixedMarkers::Apply";
    std::shared_ptr<zemb::CompensatorState> state = zemb::state_of(op, state_);
    if (!state) return false;
    zemb::RigidMotion motion;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->has_motion) return zemb::fail(Error_NotInitialized, op, "no motion measured yet: call Update first");
        motion = state->motion;
    }
    std::shared_ptr<zemb::PointMapData> points = zemb::point_map_store().find(op, map);
    if (!points) return false;
    // transform_point_map reads the rotation row by row. Eigen stores matrices by column unless
    // told otherwise, and a rotation read in the wrong order is its transpose, which turns the
    // opposite way.
    Eigen::Matrix<double, 3, 3, Eigen::RowMajor> rotation = motion.rotation;
    zemb::transform_point_map(*points, rotation.data(), motion.translation.data());
    zemb::succeed();
    return true;
}

}  // namespace Zemb

// The world's ground truth for tests and examples (zemb/virtual/world.h).
#include "zemb/virtual/world.h"

#include <cstring>
#include <memory>

#include "core/errors.h"
#include "core/quoted.h"
#include "images/image_data.h"
#include "maps/map_data.h"
#include "point_maps/point_map_data.h"
#include "system/catalogue.h"
#include "system/system_state.h"
#include "world/render.h"
#include "world/render_pool.h"
#include "world/render_truth.h"
#include "world/scene.h"
#include "world/scene_state.h"
#include "zemb/system.h"

namespace {

using zemb::fail;

// Hands on the code that a helper has already recorded, so it belongs only after a call that sets
// the error when it fails, such as find_device.
int failed() { return Zemb::GetLastError(); }

int done() {
    zemb::succeed();
    return Zemb::Error_None;
}

// Records the error and also returns its code, so an entry point can refuse an argument in a
// single return statement.
int invalid(const char* op, const char* cause) {
    fail(Zemb::Error_InvalidArgument, op, cause);
    return Zemb::Error_InvalidArgument;
}

// The catalogue's device with this serial number; null with the error set.
std::shared_ptr<const zemb::VirtualDevice> find_device(const char* op, const char* serial) {
    // The comma operator drops the int from invalid() and returns a null pointer; the caller then
    // gets the code back through failed().
    if (!serial) return invalid(op, "no serial number given"), nullptr;
    if (!zemb::ensure_catalogue(op)) return nullptr;
    for (const auto& device : *zemb::current_catalogue())
        if (device->description->serial_number == serial) return device->description;
    fail(Zemb::Error_NotFound, op, "no device with serial number " + zemb::quoted_text(serial, 64));
    return nullptr;
}

// Writes the matrix row by row, so the translation lands in out[3], out[7] and out[11]. Eigen
// stores matrices column by column by default, so a plain memory copy would hand over the
// transpose.
void write_pose(const Eigen::Matrix4d& pose, double out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = pose(r, c);
}

void write_words(Zemb::HandleValue handle, std::uint32_t out[2]) {
    out[0] = handle.slot;
    out[1] = handle.generation;
}

zemb::RenderSettings settings_of(const ZembVirtualExposure& e, const zemb::VirtualDevice& device) {
    zemb::RenderSettings s;
    s.exposure_time = e.exposure_time;
    s.projector_brightness = e.projector_brightness;
    s.gain = e.gain;
    s.gamma = e.gamma;
    s.scan_times = e.scan_times;
    s.light_contrast_threshold = e.light_contrast_threshold;
    // A colour of 0 means the caller chose none, and the lowest set bit of the device's colour
    // mask is taken. For a mask of binary 0110, the complement plus one ends in 1010, and the AND
    // leaves 0010.
    std::uint32_t colour = e.projector_color ? e.projector_color : device.projector_colors & (~device.projector_colors + 1);
    s.projector_color = static_cast<Zemb::ProjectorColor>(colour);
    s.projector_lights_image = e.projector_lights_image != 0;
    return s;
}

const char* const kRender = "zemb_virtual_render";

}  // namespace

extern "C" {

// The values are given by position, so they depend on the field order of ZembVirtualExposure.
// zemb_virtual_render also calls this when it gets no exposure.
int zemb_virtual_default_exposure(ZembVirtualExposure* exposure) {
    if (!exposure) return invalid("zemb_virtual_default_exposure", "no record given");
    *exposure = ZembVirtualExposure{11, 240, 0.0, 1.0, 1, 3, 0, 1};
    return done();
}

int zemb_virtual_camera_pose(const char* serial, std::uint32_t camera, double pose_out[16]) {
    const char* op = "zemb_virtual_camera_pose";
    if (!pose_out) return invalid(op, "no place for the pose");
    const auto device = find_device(op, serial);
    if (!device) return failed();
    const zemb::CameraModel* model = device->camera(static_cast<Zemb::CameraID>(camera));
    if (!model) return invalid(op, "the device has no such camera");
    // The right-hand factor applies first: camera to left camera, then to world. Without rotations
    // the offsets just add, so a device at x = 100 with a camera offset of 20 gives x = 120.
    write_pose(device->pose_in_world * model->pose_in_left, pose_out);
    return done();
}

int zemb_virtual_projector_pose(const char* serial, double pose_out[16]) {
    const char* op = "zemb_virtual_projector_pose";
    if (!pose_out) return invalid(op, "no place for the pose");
    const auto device = find_device(op, serial);
    if (!device) return failed();
    write_pose(device->pose_in_world * device->projector.pose_in_left, pose_out);
    return done();
}

// Each output pointer may be null, and that product is then neither allocated nor published. The
// output words are written only after the render has succeeded, so a failed call leaves them as
// they were.
int zemb_virtual_render(const char* serial, std::uint32_t camera, const ZembVirtualExposure* exposure, int noisy,
                        std::uint32_t image_out[2], std::uint32_t point_map_out[2], std::uint32_t depth_out[2],
                        std::uint32_t confidence_out[2]) {
    if (!zemb::require_system(kRender)) return failed();
    const auto device = find_device(kRender, serial);
    if (!device) return failed();
    const auto id = static_cast<Zemb::CameraID>(camera);
    const zemb::CameraModel* model = device->camera(id);
    if (!model) return invalid(kRender, "the device has no such camera");
    ZembVirtualExposure defaults;
    zemb_virtual_default_exposure(&defaults);
    const zemb::RenderSettings settings = settings_of(exposure ? *exposure : defaults, *device);

    const Zemb::Size size(model->width, model->height);
    // This flag picks both the image type and the channel count in the targets; the two must
    // agree, or the renderer would be told a wrong pixel layout for the buffer.
    const bool colour = id == Zemb::CameraID_Extra;
    std::shared_ptr<zemb::ImageData> image;
    std::shared_ptr<zemb::PointMapData> points;
    std::shared_ptr<zemb::MapData> depth, confidence;
    // Buffers are held by shared pointers, so an early return here or below releases those already
    // made.
    if (image_out && !(image = zemb::make_image(kRender, colour ? Zemb::ImageType::RGB8 : Zemb::ImageType::Mono8, size)))
        return failed();
    if (point_map_out &&
        !(points = zemb::make_point_map(kRender, Zemb::PointMapType::PointsNormals, size)))
        return failed();
    if (depth_out && !(depth = zemb::make_map(kRender, size, 1, zemb::kNoDepth, zemb::Owner::Caller))) return failed();
    if (confidence_out && !(confidence = zemb::make_map(kRender, size, 1, zemb::kNoConfidence, zemb::Owner::Caller)))
        return failed();

    // The targets carry raw pointers into the buffers above, which must stay alive until
    // render_exposure returns. A null pointer marks a product that was not requested.
    zemb::RenderTargets targets;
    targets.width = model->width;
    targets.height = model->height;
    targets.image = image ? image->data() : nullptr;
    targets.image_channels = colour ? 3 : 1;
    targets.points = points ? points->point_data() : nullptr;
    targets.normals = points ? points->normal_data() : nullptr;
    targets.depth = depth ? depth->data() : nullptr;
    targets.confidence = confidence ? confidence->data() : nullptr;
    // Noise needs both the call's flag and the global switch. Otherwise no seed is drawn and 0 is
    // passed, so a noise-free render does not call next_noise_seed().
    const bool with_noise = noisy && zemb::noise_enabled();
    const std::uint64_t seed = with_noise ? zemb::next_noise_seed() : 0;
    if (!zemb::render_exposure(kRender, *zemb::current_scene(), *device, device->pose_in_world, id, settings, seed,
                               with_noise, targets))
        return failed();

    if (image) write_words(zemb::publish(image), image_out);
    if (points) write_words(zemb::publish(points), point_map_out);
    if (depth) write_words(zemb::depth_map_store().create(depth), depth_out);
    if (confidence) write_words(zemb::confidence_map_store().create(confidence), confidence_out);
    return done();
}

}

extern "C" {

// Reports the full number of markers even when the array is smaller: with 5 markers and a capacity
// of 3, three are written and the count is 5. A null array with capacity 0 just asks for the
// count.
int zemb_virtual_markers(ZembVirtualMarker* markers, int capacity, int* count) {
    const char* op = "zemb_virtual_markers";
    if (!count || capacity < 0 || (capacity > 0 && !markers)) return invalid(op, "no place for the markers");
    const auto scene = zemb::current_scene();
    int n = 0;
    for (const zemb::Shape& shape : scene->shapes()) {
        if (!shape.print) continue;
        for (const zemb::PrintedMarker& m : shape.print->markers) {
            if (n < capacity) markers[n] = zemb::marker_truth(shape, m);
            ++n;
        }
    }
    *count = n;
    return done();
}

// Grids come in scene order, and a grid's position here is the index that
// zemb_virtual_circle_centres takes, as both skip the same shapes. The match holds only while the
// scene stays the same between the calls.
int zemb_virtual_circle_grids(ZembVirtualCircleGrid* grids, int capacity, int* count) {
    const char* op = "zemb_virtual_circle_grids";
    if (!count || capacity < 0 || (capacity > 0 && !grids)) return invalid(op, "no place for the grids");
    const auto scene = zemb::current_scene();
    int n = 0;
    for (const zemb::Shape& shape : scene->shapes()) {
        if (!shape.print || shape.print->circle_centres.empty()) continue;
        if (n < capacity) grids[n] = zemb::circle_grid_truth(shape);
        ++n;
    }
    *count = n;
    return done();
}

int zemb_virtual_circle_centres(int index, double* centres, int capacity) {
    const char* op = "zemb_virtual_circle_centres";
    const auto scene = zemb::current_scene();
    int n = 0;
    for (const zemb::Shape& shape : scene->shapes()) {
        // The increment runs only for shapes that have a grid, because the earlier tests
        // short-circuit. For index 1 the first grid compares 0 and is skipped, and the second
        // compares 1 and is used. A negative index matches nothing and ends in Error_NotFound.
        if (!shape.print || shape.print->circle_centres.empty() || n++ != index) continue;
        const auto& list = shape.print->circle_centres;
        // Capacity counts doubles, not points: 35 centres need 105. A buffer that is too small is
        // refused before anything is written.
        if (!centres || capacity < int(list.size()) * 3) return invalid(op, "the buffer holds fewer than rows * columns * 3 values");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Eigen::Vector3d p = zemb::on_printed_face(shape, list[i]);
            for (int c = 0; c < 3; ++c) centres[i * 3 + c] = p[c];
        }
        return done();
    }
    fail(Zemb::Error_NotFound, op, "the scene has no circle grid " + std::to_string(index));
    return Zemb::Error_NotFound;
}

int zemb_virtual_set_seed(std::uint64_t seed) {
    zemb::set_noise_seed(seed);
    return done();
}

int zemb_virtual_get_seed(std::uint64_t* seed) {
    if (!seed) return invalid("zemb_virtual_get_seed", "no place for the seed");
    *seed = zemb::noise_seed();
    return done();
}

// Global switch: while it is off, zemb_virtual_render ignores its noisy argument.
int zemb_virtual_set_noise(int enabled) {
    zemb::set_noise_enabled(enabled != 0);
    return done();
}

// Returns the state itself, not an error code, and does not go through done().
int zemb_virtual_noise_enabled(void) { return zemb::noise_enabled() ? 1 : 0; }

// A count outside 1 to 16 is refused and the current setting stays.
int zemb_virtual_set_render_threads(int threads) {
    if (threads < 1 || threads > 16) return invalid("zemb_virtual_set_render_threads", "threads must be 1 to 16");
    zemb::set_render_threads(threads);
    return done();
}
}

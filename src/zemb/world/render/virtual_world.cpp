// The world's ground truth for tests and examples (zemb/virtual/world.h).
#include "zemb/virtual/world.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cameras/hardware/device_clock.h"
#include "cameras/hardware/device_hardware.h"
#include "core/errors.h"
#include "core/quoted.h"
#include "images/image_data.h"
#include "maps/map_data.h"
#include "point_maps/point_map_data.h"
#include "system/catalogue.h"
#include "system/system_state.h"
#include "system/true_optics.h"
#include "world/light/patterns.h"
#include "world/render/render.h"
#include "world/render/render_pool.h"
#include "world/render/render_truth.h"
#include "world/scene/scene.h"
#include "world/scene/scene_json.h"
#include "world/scene/scene_state.h"
#include "world/scene/scene_triangles.h"
#include "zemb/system.h"

namespace {

using zemb::fail;

// For use after a helper that has already recorded its error: the entry point returns that code
// and adds none of its own.
int failed() { return Zemb::GetLastError(); }

int done() {
    zemb::succeed();
    return Zemb::Error_None;
}

// Returns the code so that an entry point can record and return in one statement; helpers that
// return a pointer or bool drop it with the comma operator.
int invalid(const char* op, const std::string& cause) {
    fail(Zemb::Error_InvalidArgument, op, cause);
    return Zemb::Error_InvalidArgument;
}

// The catalogue's device with this serial number; null with the error set.
std::shared_ptr<const zemb::VirtualDevice> find_device(const char* op, const char* serial) {
    if (!serial) return invalid(op, "no serial number given"), nullptr;
    if (!zemb::ensure_catalogue(op)) return nullptr;
    for (const auto& device : *zemb::current_catalogue())
        if (device->description->serial_number == serial) return device->description;
    fail(Zemb::Error_NotFound, op, "no device with serial number " + zemb::quoted_text(serial, 64));
    return nullptr;
}

// Where the device is now, without drift: the catalogue's pose, or where it was moved to.
Eigen::Matrix4d placed(const std::shared_ptr<const zemb::VirtualDevice>& device) {
    // The lock is held while placed_pose() reads the hardware record, so a move made under the
    // same mutex cannot be seen half done. The pose is returned by value and needs no lock
    // afterwards.
    const auto hardware = zemb::hardware_of(*device);
    std::lock_guard<std::mutex> lock(hardware->mutex);
    return zemb::placed_pose(device, *hardware);
}

// Row-major, whatever Eigen's storage order: element r * 4 + c, so the translation is in 3, 7 and
// 11.
void write_pose(const Eigen::Matrix4d& pose, double out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = pose(r, c);
}

// Slot first, generation second: zemb_virtual_render_into() reads its handles back in this order,
// so the two must change together.
void write_words(Zemb::HandleValue handle, std::uint32_t out[2]) {
    out[0] = handle.slot;
    out[1] = handle.generation;
}

// Fields not set here keep the defaults of RenderSettings: normal capture mode, the whole sensor,
// no partner camera and no heat.
zemb::RenderSettings settings_of(const ZembVirtualExposure& e, const zemb::VirtualDevice& device) {
    zemb::RenderSettings s;
    s.exposure = {e.exposure_time, e.gain, e.projector_brightness, e.scan_times};
    s.gamma = e.gamma;
    s.light_contrast_threshold = e.light_contrast_threshold;
    // 0 stands for the device's first projector colour; other values are cast as they are, without
    // a check here.
    s.projector_color = e.projector_color ? static_cast<Zemb::ProjectorColor>(e.projector_color)
                                          : device.first_projector_color();
    s.projector_lights_image = e.projector_lights_image != 0;
    return s;
}

const char* const kRender = "zemb_virtual_render";

// What to render: a camera of a catalogue device, with its exposure settings.
struct Request {
    std::shared_ptr<const zemb::VirtualDevice> device;
    Zemb::CameraID camera;
    // Not owned: it was obtained from `device`, which the request holds beside it for as long as
    // the pointer is used.
    const zemb::CameraModel* model;
    zemb::RenderSettings settings;
};

// The common start of the render entry points. It returns false with the error recorded, so they
// answer with failed(); a null `exposure` means the default one.
bool prepare(const char* op, const char* serial, std::uint32_t camera, const ZembVirtualExposure* exposure,
             Request& request) {
    if (!zemb::require_system(op)) return false;
    if (!(request.device = find_device(op, serial))) return false;
    request.camera = static_cast<Zemb::CameraID>(camera);
    // The cast above accepts whatever number the caller gave; an unknown camera is caught here, by
    // the null model.
    if (!(request.model = request.device->camera(request.camera)))
        return invalid(op, "the device has no such camera"), false;
    ZembVirtualExposure defaults;
    // This entry point ends in done(), which reports success, so it is called only after the
    // checks that can fail.
    zemb_virtual_default_exposure(&defaults);
    request.settings = settings_of(exposure ? *exposure : defaults, *request.device);
    return true;
}

// Where a render goes; each may be absent.
struct Resources {
    std::shared_ptr<zemb::ImageData> image;
    std::shared_ptr<zemb::PointMapData> points;
    std::shared_ptr<zemb::MapData> depth, confidence;
};

// Every render entry point ends up here. A null resource gives a null target, which the renderer
// does not produce, so the want_ flags for image and points can stay at their defaults. A false
// result leaves the error to the caller's failed().
bool draw(const char* op, const Request& request, int noisy, const Resources& r,
          std::vector<std::vector<unsigned char>>* patterns = nullptr) {
    zemb::RenderTargets targets;
    targets.patterns = patterns;
    targets.width = request.model->width;
    targets.height = request.model->height;
    targets.image = r.image ? r.image->data() : nullptr;
    // Any type but Mono8 counts as three bytes per pixel, which is why zemb_virtual_render_into()
    // admits only Mono8 and RGB8: another type would be written with the wrong layout.
    targets.image_channels = r.image && r.image->type != Zemb::ImageType::Mono8 ? 3 : 1;
    targets.points = r.points ? r.points->point_data() : nullptr;
    targets.normals = r.points ? r.points->normal_data() : nullptr;
    targets.depth = r.depth ? r.depth->data() : nullptr;
    targets.confidence = r.confidence ? r.confidence->data() : nullptr;
    // Noise needs both the caller's flag and the process-wide switch; with the switch off, a call
    // with `noisy` set is still rendered without noise.
    const bool with_noise = noisy && zemb::noise_enabled();
    // Only a noisy render takes a seed from the sequence, so noise-free truth renders put between
    // captures do not change the noise of the captures that follow.
    const std::uint64_t seed = with_noise ? zemb::next_noise_seed() : 0;
    const zemb::VirtualDevice& device = *request.device;
    zemb::RenderSettings settings = request.settings;
    settings.want_patterns = patterns != nullptr;
    settings.true_calibration = true;  // the truth: measured with the optics the scene is seen through
    // The pictures as the camera sees them; the truth's points on the surfaces.
    settings.bounce = patterns != nullptr && zemb::bounce_enabled();
    // The temporary pointer from current_scene() lives until this whole expression ends, which
    // keeps the scene alive through the render even if another is loaded meanwhile. The noise
    // choice is passed on explicitly, hence render_exposure() and not render().
    return zemb::render_exposure(op, *zemb::current_scene(), device, placed(request.device), request.camera, settings,
                                 seed, with_noise, targets);
}

}  // namespace

extern "C" {

int zemb_virtual_load_scene(const char* path) { return zemb::load_scene("zemb_virtual_load_scene", path); }

int zemb_virtual_default_exposure(ZembVirtualExposure* exposure) {
    if (!exposure) return invalid("zemb_virtual_default_exposure", "no record given");
    *exposure = ZembVirtualExposure{11, 240, 0.0, 1.0, 1, 3, 0, 1};
    return done();
}

// The pose maps the camera's frame to the world: a point goes through pose_in_left first, then
// through the device's placement.
int zemb_virtual_camera_pose(const char* serial, std::uint32_t camera, double pose_out[16]) {
    const char* op = "zemb_virtual_camera_pose";
    if (!pose_out) return invalid(op, "no place for the pose");
    const auto device = find_device(op, serial);
    if (!device) return failed();
    // Looked up only to refuse an unknown camera before the dereference below; the pose itself is
    // taken from the true optics at heat 0, not from this model.
    const zemb::CameraModel* model = device->camera(static_cast<Zemb::CameraID>(camera));
    if (!model) return invalid(op, "the device has no such camera");
    write_pose(placed(device) * zemb::true_optics(*device, 0.0).camera(static_cast<Zemb::CameraID>(camera))->pose_in_left, pose_out);
    return done();
}

int zemb_virtual_projector_pose(const char* serial, double pose_out[16]) {
    const char* op = "zemb_virtual_projector_pose";
    if (!pose_out) return invalid(op, "no place for the pose");
    const auto device = find_device(op, serial);
    if (!device) return failed();
    // The same chain as for a camera, with the projector's pose_in_left in place of the camera's.
    write_pose(placed(device) * zemb::true_optics(*device, 0.0).projector.pose_in_left, pose_out);
    return done();
}

// Makes a new resource for each output that is not null, renders into them all in one exposure,
// then hands out handles. Handles are written only after the render succeeded, so a failure before
// that leaves the output arrays untouched.
int zemb_virtual_render(const char* serial, std::uint32_t camera, const ZembVirtualExposure* exposure, int noisy,
                        std::uint32_t image_out[2], std::uint32_t point_map_out[2], std::uint32_t depth_out[2],
                        std::uint32_t confidence_out[2]) {
    Request request;
    if (!prepare(kRender, serial, camera, exposure, request)) return failed();
    const Zemb::Size size(request.model->width, request.model->height);
    // Only the extra camera's image is made in colour; zemb_virtual_render_into() instead follows
    // the type of the image it is given.
    const bool colour = request.camera == Zemb::CameraID_Extra;
    Resources r;
    if (image_out && !(r.image = zemb::make_image(kRender, colour ? Zemb::ImageType::RGB8 : Zemb::ImageType::Mono8, size)))
        return failed();
    if (point_map_out && !(r.points = zemb::make_point_map(kRender, Zemb::PointMapType::PointsNormals, size)))
        return failed();
    if (depth_out && !(r.depth = zemb::make_map(kRender, size, 1, zemb::kNoDepth, zemb::Owner::Caller))) return failed();
    if (confidence_out && !(r.confidence = zemb::make_map(kRender, size, 1, zemb::kNoConfidence, zemb::Owner::Caller)))
        return failed();
    if (!draw(kRender, request, noisy, r)) return failed();
    if (r.image) write_words(zemb::publish(r.image), image_out);
    if (r.points) write_words(zemb::publish(r.points), point_map_out);
    if (r.depth) write_words(zemb::depth_map_store().create(r.depth), depth_out);
    if (r.confidence) write_words(zemb::confidence_map_store().create(r.confidence), confidence_out);
    return done();
}

// Renders into resources the caller already has; a null handle array skips that output. Everything
// is looked up and checked before the render starts, so a refused argument leaves the earlier
// ones' contents as they were. `r` holds the resources it found until the render is over.
int zemb_virtual_render_into(const char* serial, std::uint32_t camera, const ZembVirtualExposure* exposure, int noisy,
                             const std::uint32_t image[2], const std::uint32_t point_map[2], const std::uint32_t depth[2],
                             const std::uint32_t confidence[2]) {
    const char* op = "zemb_virtual_render_into";
    Request request;
    if (!prepare(op, serial, camera, exposure, request)) return failed();
    const Zemb::Size size(request.model->width, request.model->height);
    auto handle = [](const std::uint32_t words[2]) { return Zemb::HandleValue{words[0], words[1]}; };
    // Both sides must match exactly: the renderer writes rows of the full sensor width without
    // gaps, so a smaller buffer would be overrun and a wider one filled with shifted rows.
    auto sized = [&](Zemb::Size given) { return given.width == size.width && given.height == size.height; };
    Resources r;
    if (image) {
        if (!(r.image = zemb::image_store().find(op, handle(image)))) return failed();
        if (!sized(r.image->size) || (r.image->type != Zemb::ImageType::Mono8 && r.image->type != Zemb::ImageType::RGB8))
            return invalid(op, "the image is not a Mono8 or RGB8 image of the camera's size");
    }
    if (point_map) {
        if (!(r.points = zemb::point_map_store().find(op, handle(point_map)))) return failed();
        if (!sized(r.points->size)) return invalid(op, "the point map is not of the camera's size");
    }
    if (depth) {
        if (!(r.depth = zemb::depth_map_store().find(op, handle(depth)))) return failed();
        if (!sized(r.depth->size)) return invalid(op, "the depth map is not of the camera's size");
    }
    if (confidence) {
        if (!(r.confidence = zemb::confidence_map_store().find(op, handle(confidence)))) return failed();
        if (!sized(r.confidence->size)) return invalid(op, "the confidence map is not of the camera's size");
    }
    if (!draw(op, request, noisy, r)) return failed();
    return done();
}

}

extern "C" {

// Meant to be called twice: with null `pictures` it reports the count and size without rendering,
// then with a buffer it fills it.
int zemb_virtual_render_patterns(const char* serial, std::uint32_t camera, const ZembVirtualExposure* exposure,
                                 int noisy, unsigned char* pictures, std::size_t capacity, int size_out[3]) {
    const char* op = "zemb_virtual_render_patterns";
    if (!size_out) return invalid(op, "no place for the count and size");
    Request request;
    if (!prepare(op, serial, camera, exposure, request)) return failed();
    // Widened before multiplying, so that the byte count is computed in size_t and not in int.
    const std::size_t picture = std::size_t(request.model->width) * request.model->height;
    // Has to come out as the number of pictures the renderer makes, since the copy loop below
    // indexes `patterns` up to it. The mode is the default one, as the exposure record does not
    // set it.
    const int total = zemb::PatternSet(request.settings.mode, request.device->projector.width).count();
    size_out[0] = total;
    size_out[1] = request.model->width;
    size_out[2] = request.model->height;
    if (!pictures) return done();
    // The sizes are already written, so a refused caller can still read what it needs. Three
    // pictures of 4 x 2 pixels take 3 * 8 = 24 bytes.
    if (capacity < picture * total) return invalid(op, "the buffer holds fewer than count * width * height bytes");
    std::vector<std::vector<unsigned char>> patterns;
    if (!draw(op, request, noisy, Resources{}, &patterns)) return failed();
    // Pictures lie end to end in pattern order; picture k starts at byte k * width * height.
    for (int k = 0; k < total; ++k) std::memcpy(pictures + k * picture, patterns[k].data(), picture);
    return done();
}

// Stores at most `capacity` markers but counts them all: with room for 2 and 5 in the scene, 2 are
// written, `count` becomes 5 and the call succeeds. Capacity 0 with a null array just asks for the
// count.
int zemb_virtual_markers(ZembVirtualMarker* markers, int capacity, int* count) {
    const char* op = "zemb_virtual_markers";
    if (!count || capacity < 0 || (capacity > 0 && !markers)) return invalid(op, "no place for the markers");
    // Holding the pointer keeps the shapes valid for the loop if another scene is loaded
    // meanwhile.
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

int zemb_virtual_circle_grids(ZembVirtualCircleGrid* grids, int capacity, int* count) {
    const char* op = "zemb_virtual_circle_grids";
    if (!count || capacity < 0 || (capacity > 0 && !grids)) return invalid(op, "no place for the grids");
    const auto scene = zemb::current_scene();
    int n = 0;
    for (const zemb::Shape& shape : scene->shapes()) {
        // The same test as in zemb_virtual_circle_centres(): a grid's position in this list is the
        // index that function takes, so the two must skip the same shapes.
        if (!shape.print || shape.print->circle_centres.empty()) continue;
        if (n < capacity) grids[n] = zemb::circle_grid_truth(shape);
        ++n;
    }
    *count = n;
    return done();
}

// Writes x, y, z of each centre of one grid, in the print's order. Unlike the listing calls it
// never fills part of a buffer: too little room is an error.
int zemb_virtual_circle_centres(int index, double* centres, int capacity) {
    const char* op = "zemb_virtual_circle_centres";
    const auto scene = zemb::current_scene();
    int n = 0;
    for (const zemb::Shape& shape : scene->shapes()) {
        // `n++` runs only for shapes that have a grid, since the tests before it short-circuit.
        // With a plain shape, a grid, a marker sheet and a grid, index 1 passes over the first
        // grid (n was 0) and stops at the second. A negative index matches none and ends in the
        // error below.
        if (!shape.print || shape.print->circle_centres.empty() || n++ != index) continue;
        const auto& list = shape.print->circle_centres;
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

// The triangles are built anew at each call, also when both arrays are null and only the counts
// are wanted.
int zemb_virtual_scene_triangles(float* vertices, std::size_t vertex_capacity, std::uint32_t* triangles,
                                 std::size_t triangle_capacity, std::size_t counts_out[2]) {
    const char* op = "zemb_virtual_scene_triangles";
    if (!counts_out) return invalid(op, "no place for the counts");
    const zemb::SceneTriangles soup = zemb::scene_triangles(*zemb::current_scene());
    // Counts are in vertices and triangles, capacities in single values: 4 vertices and 2
    // triangles are reported as 4 and 2 but need room for 12 floats and 6 indices.
    counts_out[0] = soup.vertices.size() / 3;
    counts_out[1] = soup.triangles.size() / 3;
    if (!vertices && !triangles) return done();
    // One array without the other is refused too.
    if (!vertices || !triangles || vertex_capacity < soup.vertices.size() || triangle_capacity < soup.triangles.size())
        return invalid(op, "the buffers hold fewer than 3 values per vertex and per triangle");
    std::memcpy(vertices, soup.vertices.data(), soup.vertices.size() * sizeof(float));
    std::memcpy(triangles, soup.triangles.data(), soup.triangles.size() * sizeof(std::uint32_t));
    return done();
}

// Affects the whole process, and more than the noise: the devices' clock becomes simulated as
// well.
int zemb_virtual_set_seed(std::uint64_t seed) {
    zemb::set_noise_seed(seed);
    // A seeded run is reproducible only if the devices' heat and drift do not follow the wall clock.
    zemb::simulate_device_clock();
    return done();
}

int zemb_virtual_get_seed(std::uint64_t* seed) {
    // Reads noise_seed() and not next_noise_seed(), which would take a number out of the sequence.
    if (!seed) return invalid("zemb_virtual_get_seed", "no place for the seed");
    *seed = zemb::noise_seed();
    return done();
}

int zemb_virtual_set_noise(int enabled) {
    zemb::set_noise_enabled(enabled != 0);
    return done();
}

// Returns the state itself, not an error code, and leaves the last error alone.
int zemb_virtual_noise_enabled(void) { return zemb::noise_enabled() ? 1 : 0; }

// In this interface the switch matters only to zemb_virtual_render_patterns(); draw() turns bounce
// off for the other renders whatever is set here.
int zemb_virtual_set_bounce(int enabled) {
    zemb::set_bounce_enabled(enabled != 0);
    return done();
}

int zemb_virtual_bounce_enabled(void) { return zemb::bounce_enabled() ? 1 : 0; }

// Out-of-range counts are refused here because the pool would quietly clamp them: 65 would become
// 64. The setting holds for the whole process, and each job reads it as it starts.
int zemb_virtual_set_render_threads(int threads) {
    if (threads < 1 || threads > zemb::kMaxRenderThreads)
        return invalid("zemb_virtual_set_render_threads",
                       "threads must be 1 to " + std::to_string(zemb::kMaxRenderThreads));
    zemb::set_render_threads(threads);
    return done();
}

int zemb_virtual_render_threads(void) { return zemb::render_threads(); }
}

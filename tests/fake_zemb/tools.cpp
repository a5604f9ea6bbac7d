// The calibration and measurement tools, as scripted.
//
// Every tool records its handles, its records as bytes and the values it reads from each pointer (as
// many as the real library reads, so a sanitizer run catches a binding that passes less), then writes
// the scripted out-values:
// - Compensator_FixedMarkers: construction and destruction record the object's address; Update writes
//   "rms_mm"; Apply writes the handle "map" into its argument.
// - DetectCodedCircleMarker records the count it was given and whether all 1000 records came cleared,
//   then writes the scripted "markers" ([[x, y, code], ...], never past 1000 records) and "count".
// - GetTwoCameraTransformByCodedCircleMarker writes "rotation" (9 numbers) and "translation" (3).
// - TestAccuracy writes "centres_2d" and "centres_3d" (never past 2·a·b and 3·a·b values), "rms_mm" and
//   "flatness_mm".
// - GetExternalCameraExtrinsicMatrix records the external images' bytes as hex and writes
//   "extrinsics" (16 numbers) and "rms_px".
#include <algorithm>
#include <cstdint>
#include <vector>

#include "answers.h"
#include "zemb/tools.h"

namespace {

using fake::json;

// Null is logged as null and a zero count as an empty list, so the two stay distinct. All `count`
// elements are read, so the caller's buffer must hold that many even when it is meant for output
// only.
template <typename T>
json values(const T* data, std::int64_t count) {
    if (!data) return nullptr;
    json list = json::array();
    for (std::int64_t i = 0; i < count; ++i) list.push_back(data[i]);
    return list;
}

// Writes the scripted numbers under `key` into `out`, at most `room` of them.
template <typename T>
void write_values(const json& script, const char* key, T* out, std::int64_t room) {
    // A missing key or a null `out` writes nothing. A script shorter than `room` sets only the
    // leading elements: three numbers for a rotation leave the other six as the caller passed
    // them.
    if (!script.contains(key) || !out) return;
    const json& scripted = script[key];
    for (std::int64_t i = 0; i < room && i < std::int64_t(scripted.size()); ++i) out[i] = scripted[i].get<T>();
}

// Without the key, `out` keeps the caller's value, which lets a test see what the binding had put
// there.
template <typename T>
void write_value(const json& script, const char* key, T& out) {
    if (script.contains(key)) out = script[key].get<T>();
}

// Counts one byte per pixel: 4 x 2 gives 8 bytes, logged as 16 hex digits. The sign checks come
// before the casts, so a zero or negative dimension logs an empty string and reads nothing.
json image_bytes(const unsigned char* data, int width, int height) {
    if (!data) return nullptr;
    const std::size_t size = width > 0 && height > 0 ? std::size_t(width) * std::size_t(height) : 0;
    return fake::bytes(data, size);
}

json marker_type(const Zemb::CodedCircleMarkerType& type) { return fake::record(type); }

}  // namespace

namespace Zemb {

// The object has no handle, so its address stands for it in the log. The same number in the
// constructor, method and destructor entries shows that they concern one object, though an address
// can return once the object is gone.
Compensator_FixedMarkers::Compensator_FixedMarkers() {
    fake::record_locked_call("Compensator_FixedMarkers::Compensator_FixedMarkers", json::array({fake::address(this)}));
}

Compensator_FixedMarkers::~Compensator_FixedMarkers() {
    fake::record_locked_call("Compensator_FixedMarkers::~Compensator_FixedMarkers", json::array({fake::address(this)}));
}

int Compensator_FixedMarkers::Initialize(const PointMap& map, const Image& image, int min_markers) {
    const char* op = "Compensator_FixedMarkers::Initialize";
    fake::record_locked_call(op, json::array({fake::address(this), fake::handle(map), fake::handle(image), min_markers}));
    return fake::result<int>(op, 0);
}

// `rms_mm` is logged as it came in; the call must be recorded before write_value replaces it.
bool Compensator_FixedMarkers::Update(const PointMap& map, const Image& image, double& rms_mm) {
    const char* op = "Compensator_FixedMarkers::Update";
    fake::record_locked_call(op, json::array({fake::address(this), fake::handle(map), fake::handle(image), rms_mm}));
    write_value(fake::script(op), "rms_mm", rms_mm);
    return fake::result<bool>(op, false);
}

// Replaces the caller's handle in place, so the log holds the handle from before the call and the
// caller sees the scripted one after it. The script must give both slot and generation, because
// at() throws on a shorter list.
bool Compensator_FixedMarkers::Apply(PointMap& map) {
    const char* op = "Compensator_FixedMarkers::Apply";
    fake::record_locked_call(op, json::array({fake::address(this), fake::handle(map)}));
    const json s = fake::script(op);
    if (s.contains("map")) {
        map.slot = s["map"].at(0).get<std::uint32_t>();
        map.generation = s["map"].at(1).get<std::uint32_t>();
    }
    return fake::result<bool>(op, false);
}

int DetectCodedCircleMarker(const Image& image, const CodedCircleMarkerType& type, int* count,
                            CodedCircleMarker* markers) {
    const char* op = "DetectCodedCircleMarker";
    // Reads the full array of kMaxCodedCircleMarkers records when `markers` is not null, so a
    // shorter buffer would be read past its end. One nonzero field anywhere makes this false, and
    // so does a null pointer. It has to run before the scripted markers are written below.
    const bool cleared = markers && std::all_of(markers, markers + kMaxCodedCircleMarkers, [](const CodedCircleMarker& m) {
                             return m.x == 0.0 && m.y == 0.0 && m.code == 0;
                         });
    fake::record_locked_call(op, json::array({fake::handle(image), marker_type(type), count ? json(*count) : json(nullptr),
                                              cleared}));
    const json s = fake::script(op);
    if (s.contains("markers") && markers) {
        const json& scripted = s["markers"];
        // Stops at the array's capacity even if more markers are scripted; records after the last
        // scripted one keep their contents.
        for (std::size_t i = 0; i < scripted.size() && i < std::size_t(kMaxCodedCircleMarkers); ++i) {
            markers[i].x = scripted[i].at(0).get<double>();
            markers[i].y = scripted[i].at(1).get<double>();
            markers[i].code = scripted[i].at(2).get<int>();
        }
    }
    // The count is not derived from the markers: a script with two markers and a "count" of 5
    // reports 5, which lets a test make the two disagree.
    if (count) write_value(s, "count", *count);
    return fake::result<int>(op, 0);
}

int GetTwoCameraTransformByCodedCircleMarker(const PointMap& map1, const Image& image1, const PointMap& map2,
                                             const Image& image2, const CodedCircleMarkerType& type,
                                             double* rotation9, double* translation3) {
    const char* op = "GetTwoCameraTransformByCodedCircleMarker";
    // Both output arrays are logged with their incoming contents, so they must be readable for 9
    // and 3 doubles unless they are null.
    fake::record_locked_call(op, json::array({fake::handle(map1), fake::handle(image1), fake::handle(map2),
                                              fake::handle(image2), marker_type(type), values(rotation9, 9),
                                              values(translation3, 3)}));
    const json s = fake::script(op);
    write_values(s, "rotation", rotation9, 9);
    write_values(s, "translation", translation3, 3);
    return fake::result<int>(op, 0);
}

// `map` is only logged. Unlike Apply above, nothing is written back through the reference, so the
// caller keeps the same handle.
bool TransformPointCloud(const double* rotation9, const double* translation3, PointMap& map) {
    const char* op = "TransformPointCloud";
    fake::record_locked_call(op, json::array({values(rotation9, 9), values(translation3, 3), fake::handle(map)}));
    return fake::result<bool>(op, false);
}

int TestAccuracy(const Image& image, const PointMap& map, const float* matrix9, const float* distortion5, int a, int b,
                 float spacing_mm, float* centres_2d, float* centres_3d, float& rms_mm, float& flatness_mm) {
    const char* op = "TestAccuracy";
    // Widened before multiplying so that a large grid does not overflow int, and raised to 0 when
    // the product is negative. A 3 x 4 grid has 12 circles, hence 24 values in `centres_2d` and 36
    // in `centres_3d`.
    const std::int64_t circles = std::max<std::int64_t>(0, std::int64_t(a) * b);
    // Reads both centre arrays in full before any scripted value goes in, so the log shows what
    // the caller passed and the buffers must already have their final size.
    fake::record_locked_call(op, json::array({fake::handle(image), fake::handle(map), values(matrix9, 9),
                                              values(distortion5, 5), a, b, spacing_mm,
                                              values(centres_2d, 2 * circles), values(centres_3d, 3 * circles),
                                              rms_mm, flatness_mm}));
    const json s = fake::script(op);
    write_values(s, "centres_2d", centres_2d, 2 * circles);
    write_values(s, "centres_3d", centres_3d, 3 * circles);
    write_value(s, "rms_mm", rms_mm);
    write_value(s, "flatness_mm", flatness_mm);
    return fake::result<int>(op, 0);
}

// Camera values are logged as numbers, with null for a pointer not given; the returned handle
// depends on the script alone, not on `map` or the dimensions.
PointMap GetExternalCameraPointMap(const PointMap& map, int width, int height, const float* matrix9,
                                   const float* distortion5, const float* extrinsics16) {
    const char* op = "GetExternalCameraPointMap";
    fake::record_locked_call(op, json::array({fake::handle(map), width, height, values(matrix9, 9),
                                              values(distortion5, 5), values(extrinsics16, 16)}));
    return fake::handle_result<PointMap>(op);
}

int GetExternalCameraExtrinsicMatrix(const Image& image1, const PointMap& map1, const unsigned char* ext1,
                                     const Image& image2, const PointMap& map2, const unsigned char* ext2,
                                     const Image& image3, const PointMap& map3, const unsigned char* ext3, int width,
                                     int height, const float* matrix9, const float* distortion5, float* extrinsics16,
                                     double& rms_px) {
    const char* op = "GetExternalCameraExtrinsicMatrix";
    // The three external images share one width and height, so each non-null pointer is read for
    // width * height bytes. `extrinsics16` and `rms_px` are logged here with their incoming values
    // and must not be written before this.
    fake::record_locked_call(op, json::array({fake::handle(image1), fake::handle(map1), image_bytes(ext1, width, height),
                                              fake::handle(image2), fake::handle(map2), image_bytes(ext2, width, height),
                                              fake::handle(image3), fake::handle(map3), image_bytes(ext3, width, height),
                                              width, height, values(matrix9, 9), values(distortion5, 5),
                                              values(extrinsics16, 16), rms_px}));
    const json s = fake::script(op);
    // A partial list changes only the first entries of the 16, and the return code is scripted
    // separately, so a test can combine a failure code with written outputs.
    write_values(s, "extrinsics", extrinsics16, 16);
    write_value(s, "rms_px", rms_px);
    return fake::result<int>(op, 0);
}

}  // namespace Zemb

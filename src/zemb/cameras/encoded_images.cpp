/*
 * Rebuilds fringe images from the last capture's depth map: each pixel with depth is lifted to
 * 3-D, projected into the projector, and its column is turned into eight cosine samples. The
 * samples and a JSON description then pass through ZipWriter, which appends entries to an
 * AtomicFile while collecting the zip directory in memory. That directory goes out in finish(), so
 * it has to follow the last add() and come before the commit.
 */
#include "cameras/encoded_images.h"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "cameras/camera_core.h"
#include "core/errors.h"
#include "formats/atomic_file.h"
#include "world/lens.h"

namespace zemb {
namespace {

constexpr int kShifts = 4;
constexpr double kFinePeriod = 16.0;  // projector pixels
// Samples span 110 - 90 = 20 to 110 + 90 = 200, so they fit a byte without clipping.
constexpr double kOffset = 110.0, kAmplitude = 90.0;

// A stored (uncompressed) zip archive, as numpy.load reads .npz files.
class ZipWriter {
public:
    explicit ZipWriter(AtomicFile& file) : file_(file) {}

    // The entry's content is `head` followed by `body`, which lets a large array follow its short
    // header without being copied into one buffer. CRC and size cover both and stand in the local
    // header, so they are computed before anything is written.
    void add(const std::string& name, const std::string& head, const unsigned char* body, std::size_t body_size) {
        std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), uInt(head.size()));
        for (std::size_t done = 0; done < body_size;) {  // crc32 takes at most 4 GiB per call
            const std::size_t step = std::min<std::size_t>(body_size - done, 1u << 30);
            crc = crc32(crc, body + done, uInt(step));
            done += step;
        }
        const std::uint32_t size = std::uint32_t(head.size() + body_size);
        std::string local;
        put32(local, 0x04034b50);
        put16(local, 20), put16(local, 0), put16(local, 0), put16(local, 0), put16(local, 0);
        // The size appears twice, as compressed and uncompressed size, which are equal for stored
        // data.
        put32(local, crc), put32(local, size), put32(local, size);
        put16(local, std::uint16_t(name.size())), put16(local, 0);
        local += name;
        std::string entry;
        put32(entry, 0x02014b50);
        put16(entry, 20), put16(entry, 20), put16(entry, 0), put16(entry, 0), put16(entry, 0), put16(entry, 0);
        put32(entry, crc), put32(entry, size), put32(entry, size);
        put16(entry, std::uint16_t(name.size())), put16(entry, 0), put16(entry, 0), put16(entry, 0), put16(entry, 0);
        // offset_ still points at the start of this entry's local header here, so the directory
        // record must be built before the writes below move it.
        put32(entry, 0), put32(entry, offset_);
        entry += name;
        central_ += entry;
        write(local);
        write(head);
        file_.write(body, body_size);
        // Only the body is added, because write() has already counted the local header and `head`.
        offset_ += std::uint32_t(body_size);
        ++entries_;
    }

    void finish() {
        // Taken before write() advances offset_: the end record needs the position where the
        // directory starts.
        const std::uint32_t at = offset_;
        write(central_);
        std::string end;
        put32(end, 0x06054b50);
        put16(end, 0), put16(end, 0), put16(end, entries_), put16(end, entries_);
        put32(end, std::uint32_t(central_.size())), put32(end, at), put16(end, 0);
        write(end);
    }

private:
    static void put16(std::string& s, std::uint16_t v) { s.push_back(char(v & 0xFF)), s.push_back(char(v >> 8)); }
    static void put32(std::string& s, std::uint32_t v) { put16(s, std::uint16_t(v & 0xFFFF)), put16(s, std::uint16_t(v >> 16)); }
    void write(const std::string& s) {
        file_.write(s.data(), s.size());
        offset_ += std::uint32_t(s.size());
    }

    AtomicFile& file_;
    std::string central_;
    std::uint32_t offset_ = 0;
    std::uint16_t entries_ = 0;
};

// The .npy header of a C-ordered uint8 array of `shape`.
std::string npy_header(int a, int b, int c) {
    std::string dict = "{'descr': '|u1', 'fortran_order': False, 'shape': (" + std::to_string(a) + ", " +
                       std::to_string(b) + ", " + std::to_string(c) + "), }";
    std::string header = "\x93NUMPY";
    header += char(1), header += char(0);
    // Rounds up to a multiple of 64 the 10 bytes of magic, version and length, the dict and its
    // newline. For shape (8, 1200, 1920) the dict has 68 characters, so total is 128, with 49
    // spaces of padding and a stored length of 118.
    const std::size_t total = (10 + dict.size() + 1 + 63) / 64 * 64;
    dict.append(total - 10 - dict.size() - 1, ' ');
    dict += '\n';
    header += char(dict.size() & 0xFF), header += char(dict.size() >> 8);
    return header + dict;
}

}  // namespace

bool save_encoded_images(const char* op, const char* path, CameraCore& camera) {
    if (!camera.require_open(op)) return false;
    if (!path || !*path) return fail(Zemb::Error_InvalidArgument, op, "no file path given");
    if (!camera.captured) return fail(Zemb::Error_NoData, op, "the camera has not captured yet");
    const CameraModel& sensor = camera.sensor;
    const ProjectorModel& projector = camera.device->projector;
    // Goes from the sensor's frame to the left camera's, then into the projector's.
    const Eigen::Matrix4d camera_to_projector = projector.pose_in_left.inverse() * sensor.pose_in_left;
    // A width of 1920 gives a period of 2400, so columns across the projector cover at most 0.8 of
    // a turn and their phase is unambiguous.
    const double coarse_period = std::ceil(projector.width * 1.25);
    const std::size_t pixels = std::size_t(sensor.width) * sensor.height;
    std::vector<unsigned char> patterns(2 * kShifts * pixels);
    const double* depth = camera.frame.depth().data();
    for (int v = 0; v < sensor.height; ++v)
        for (int u = 0; u < sensor.width; ++u) {
            const std::size_t i = std::size_t(v) * sensor.width + u;
            double column = 0, amplitude = 0;
            // Without depth the amplitude stays 0, and all eight samples come out as the plain
            // offset, 110.
            if (depth[i] > 0) {
                const Eigen::Vector2d ray = undistort_pixel(sensor, u, v);
                const Eigen::Vector4d point(ray.x() * depth[i], ray.y() * depth[i], depth[i], 1);
                const Eigen::Vector3d p = (camera_to_projector * point).head<3>();
                column = projector.fx * p.x() / p.z() + projector.cx;
                amplitude = kAmplitude;
            }
            for (int set = 0; set < 2; ++set) {
                const double phase = 2 * M_PI * column / (set == 0 ? kFinePeriod : coarse_period);
                for (int k = 0; k < kShifts; ++k) {
                    // Column 4 at the fine period of 16 has phase pi / 2, so the four shifts give
                    // 110, 20, 110 and 200.
                    const double value = kOffset + amplitude * std::cos(phase + k * M_PI / 2);
                    // One whole image per pattern, the four fine ones first, matching the
                    // C-ordered (8, height, width) shape in the .npy header.
                    patterns[(set * kShifts + k) * pixels + i] = static_cast<unsigned char>(std::lround(value));
                }
            }
        }

    nlohmann::json description = {
        {"camera",
         {{"width", sensor.width},
          {"height", sensor.height},
          {"camera_matrix", {sensor.fx, 0.0, sensor.cx, 0.0, sensor.fy, sensor.cy, 0.0, 0.0, 1.0}},
          {"distortion", sensor.distortion}}},
        {"projector",
         {{"width", projector.width},
          {"height", projector.height},
          {"fx", projector.fx},
          {"fy", projector.fy},
          {"cx", projector.cx},
          {"cy", projector.cy}}},
        {"camera_to_projector", std::vector<double>(16)},
        {"patterns", {{"shifts_deg", {0, 90, 180, 270}}, {"fine_period", kFinePeriod}, {"coarse_period", coarse_period}}},
        {"units", "millimetres, pixels"},
    };
    // Fills the 16 placeholder zeros by row; Eigen stores matrices by column by default, so
    // copying its memory straight across would transpose the result.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) description["camera_to_projector"][4 * r + c] = camera_to_projector(r, c);
    const std::string text = description.dump(2);

    AtomicFile file;
    if (!file.open(op, path)) return false;
    ZipWriter zip(file);
    zip.add("patterns.npy", npy_header(2 * kShifts, sensor.height, sensor.width), patterns.data(), patterns.size());
    zip.add("description.json", "", reinterpret_cast<const unsigned char*>(text.data()), text.size());
    zip.finish();
    return file.commit(op);
}

}  // namespace zemb

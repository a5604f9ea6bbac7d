/*
 * Renders the pattern pictures of the camera's last 3-D capture again from its measurement record
 * and streams them into one uncompressed zip archive. save_encoded_images checks that there is a
 * capture to render and that the result fits, and builds the JSON description before it opens the
 * file. It then takes one camera at a time: render its exposures, put an array header in front of
 * them, add them as one entry. ZipWriter tracks the write position throughout, so its directory is
 * right only if finish follows the last add, and the file's commit comes after that.
 */
#include "cameras/capture/encoded_images.h"

#include <zlib.h>

#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "cameras/core/camera_core.h"
#include "core/errors.h"
#include "formats/atomic_file.h"
#include "world/light/patterns.h"

namespace zemb {
namespace {

using Pictures = std::vector<std::vector<unsigned char>>;  // one render's pattern pictures

// A stored (uncompressed) zip archive, as numpy.load reads .npz files.
class ZipWriter {
public:
    using Piece = std::pair<const unsigned char*, std::size_t>;

    explicit ZipWriter(AtomicFile& file) : file_(file) {}

    // An entry of `head` followed by the `body` pieces.
    void add(const std::string& name, const std::string& head, const std::vector<Piece>& body) {
        // The checksum covers the entry's bytes in the order they are stored, head first. An empty
        // head leaves it at its starting value of 0.
        std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), uInt(head.size()));
        std::size_t body_size = 0;
        for (const Piece& piece : body) {
            crc = crc32(crc, piece.first, uInt(piece.second));  // pieces are pictures: far below 4 GiB
            body_size += piece.second;
        }
        // Nothing is compressed, so this one number is written as both the stored and the original
        // size. It fits 32 bits because save_encoded_images bounds the pictures' total before any
        // entry is added.
        const std::uint32_t size = std::uint32_t(head.size() + body_size);
        std::string local;
        // Checksum and sizes are known before the first byte goes out, so they stand in the local
        // header and the file is written strictly forwards, with no seeking back.
        put32(local, 0x04034b50);
        put16(local, 20), put16(local, 0), put16(local, 0), put16(local, 0), put16(local, 0);
        put32(local, crc), put32(local, size), put32(local, size);
        put16(local, std::uint16_t(name.size())), put16(local, 0);
        local += name;
        std::string entry;
        put32(entry, 0x02014b50);
        put16(entry, 20), put16(entry, 20), put16(entry, 0), put16(entry, 0), put16(entry, 0), put16(entry, 0);
        put32(entry, crc), put32(entry, size), put32(entry, size);
        put16(entry, std::uint16_t(name.size())), put16(entry, 0), put16(entry, 0), put16(entry, 0), put16(entry, 0);
        // offset_ still points at the start of this entry's local header here. Building the record
        // after write(local) would store a position past it.
        put32(entry, 0), put32(entry, offset_);
        entry += name;
        central_ += entry;
        write(local);
        write(head);
        for (const Piece& piece : body) file_.write(piece.first, piece.second);
        // The pieces go straight to the file, bypassing write(), so their bytes are counted here;
        // the local header and head were counted by write().
        offset_ += std::uint32_t(body_size);
        ++entries_;
    }

    void finish() {
        // Taken before the directory is written, because write() moves offset_ and the end record
        // needs the directory's start.
        const std::uint32_t at = offset_;
        write(central_);
        std::string end;
        put32(end, 0x06054b50);
        put16(end, 0), put16(end, 0), put16(end, entries_), put16(end, entries_);
        put32(end, std::uint32_t(central_.size())), put32(end, at), put16(end, 0);
        write(end);
    }

private:
    // Low byte first whatever the host's byte order: put32 of 0x04034b50 appends 50 4B 03 04.
    static void put16(std::string& s, std::uint16_t v) { s.push_back(char(v & 0xFF)), s.push_back(char(v >> 8)); }
    static void put32(std::string& s, std::uint32_t v) { put16(s, std::uint16_t(v & 0xFFFF)), put16(s, std::uint16_t(v >> 16)); }
    void write(const std::string& s) {
        file_.write(s.data(), s.size());
        offset_ += std::uint32_t(s.size());
    }

    // Borrowed: the caller opens the file, commits it and keeps it alive as long as the writer.
    AtomicFile& file_;
    // The directory records collected by add, held in memory until finish writes them behind the
    // last entry.
    std::string central_;
    // Bytes written so far, which is also where the next local header will start; it holds only if
    // nothing else writes to the file.
    std::uint32_t offset_ = 0;
    std::uint16_t entries_ = 0;
};

// The .npy header of a C-ordered uint8 array of `shape`.
std::string npy_header(const std::vector<std::size_t>& shape) {
    // Each dimension adds a comma and a space, and only the last space is dropped: {5} gives
    // "(5,)", which Python reads as a tuple, where "(5)" would be a number. The shape needs at
    // least one dimension.
    std::string dims;
    for (std::size_t d : shape) dims += std::to_string(d) + ", ";
    dims.resize(dims.size() - 1);
    std::string dict = "{'descr': '|u1', 'fortran_order': False, 'shape': (" + dims + "), }";
    std::string header = "\x93NUMPY";
    header += char(1), header += char(0);
    // The header is padded to a multiple of 64 bytes: 10 for magic, version and length field, then
    // the dictionary and its newline. A dictionary of 70 characters gives 144 / 64 * 64 = 128, so
    // 47 spaces are added and the length field says 118.
    const std::size_t total = (10 + dict.size() + 1 + 63) / 64 * 64;
    dict.append(total - 10 - dict.size() - 1, ' ');
    dict += '\n';
    header += char(dict.size() & 0xFF), header += char(dict.size() >> 8);
    return header + dict;
}


// The noise seed of `camera`'s pictures in an exposure drawn with `seed`: the measuring camera's is the
// exposure's own, the partner's the one its render decoded.
std::uint64_t picture_seed(std::uint64_t seed, const MeasurementRecord& record, Zemb::CameraID camera) {
    return camera == record.camera ? seed : partner_seed(seed, camera);
}

// Every exposure's pictures of `camera`, rendered as the capture saw them.
bool render_pictures(const char* op, const CameraCore& core, Zemb::CameraID camera, std::vector<Pictures>& out) {
    const MeasurementRecord& record = core.measurement;
    const CameraModel& sensor = *core.device->camera(camera);
    // Sized once before the loop, since each render is handed a pointer to its own element.
    out.resize(record.exposures.size());
    for (std::size_t e = 0; e < record.exposures.size(); ++e) {
        // A copy, so that the changes below leave the capture's record as it was for a later save.
        RenderSettings s = record.exposures[e];
        s.want_image = s.want_points = false;
        s.want_patterns = true;
        s.partner = Zemb::CameraID_NONE;  // the partner's view limits measuring, not what a camera sees
        RenderTargets t;
        t.width = sensor.width;
        t.height = sensor.height;
        t.patterns = &out[e];
        // Scene, pose, seed and noise flag all come from the record, not from the camera's present
        // state, so the pictures belong to the capture even if settings have changed since.
        if (!render_exposure(op, *record.scene, *core.device, record.device_pose, camera, s,
                             picture_seed(record.seeds[e], record, camera), record.noisy, t))
            return false;
    }
    return true;
}

// The patterns of the last capture: every exposure's are its mode's.
PatternSet record_patterns(const CameraCore& core) {
    // Needs a record with at least one exposure.
    return PatternSet(core.measurement.exposures.front().mode, core.device->projector.width);
}

// Names both the zip entry and the description's "array" field, so a reader can match them. With a
// partner, any camera other than the right one gets the left name.
const char* array_name(const MeasurementRecord& record, Zemb::CameraID camera) {
    if (record.partner == Zemb::CameraID_NONE) return "patterns";
    return camera == Zemb::CameraID_Right ? "patterns_right" : "patterns_left";
}

const char* short_name(Zemb::CameraID camera) {
    return camera == Zemb::CameraID_Right ? "right" : camera == Zemb::CameraID_Extra ? "extra" : "left";
}

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later; until it is handled, it would be called "phase".
const char* picture_name(PictureKind kind) {
    switch (kind) {
        case PictureKind::Lit: return "lit";
        case PictureKind::Dark: return "dark";
        case PictureKind::Gray: return "gray";
        case PictureKind::GrayInverse: return "gray inverse";
        case PictureKind::GrayXor: return "gray xor";
        case PictureKind::Phase: break;
    }
    return "phase";
}

const char* threshold_name(CodeThreshold threshold) {
    switch (threshold) {
        case CodeThreshold::LitAndDark: return "lit and dark";
        case CodeThreshold::FringeMean: return "fringe mean";
        case CodeThreshold::Inverse: break;
    }
    return "inverse";
}

// The sequence of `set`, picture by picture, with what a decoder needs to read it (docs/virtual.md).
nlohmann::json describe_patterns(const PatternSet& set) {
    nlohmann::json pictures = nlohmann::json::array();
    for (int k = 0; k < set.count(); ++k) {
        const Picture p = set.picture(k);
        nlohmann::json picture{{"kind", picture_name(p.kind)}};
        // Phase pictures carry their shift step and Gray code pictures their bit; lit and dark
        // ones have no index.
        if (p.kind == PictureKind::Phase) picture["step"] = p.index;
        else if (p.kind != PictureKind::Lit && p.kind != PictureKind::Dark) picture["bit"] = p.index;
        pictures.push_back(picture);
    }
    // The formulas are fixed text and must be kept in step with what PatternSet draws. With a
    // code_step of 8, column 43 has g = 5 and Gray code 5 ^ 2 = 7 (binary 111); the XOR form turns
    // that into 001, as bit 0 stays.
    return {{"mode", set.mode_name()},
            {"count", set.count()},
            {"pictures", pictures},
            {"code", set.xor_code() ? "gray xor its least significant bit" : "gray"},
            {"code_threshold", threshold_name(set.threshold())},
            {"gray_bits", set.gray_bits()},
            {"code_step", set.code_step()},
            {"period", set.period()},
            {"phase_steps", set.phase_steps()},
            {"gray", "bit b of g ^ (g >> 1), g = floor(column / code_step)"},
            {"gray_xor", "bit b of the gray code XOR its bit 0; bit 0 itself as it is"},
            {"phase_shift", "0.5 + 0.5 cos(2 pi (column / period - step / phase_steps))"}};
}

nlohmann::json describe(const CameraCore& core, const std::vector<Zemb::CameraID>& cameras) {
    const MeasurementRecord& record = core.measurement;
    const ProjectorModel& projector = core.device->projector;
    nlohmann::json exposures = nlohmann::json::array();
    for (const RenderSettings& s : record.exposures)
        exposures.push_back({{"exposure_time", s.exposure.exposure_time},
                             {"gain_db", s.exposure.gain},
                             {"gamma", s.gamma},
                             {"projector_brightness", s.exposure.brightness},
                             {"scan_times", s.exposure.scans}});
    nlohmann::json described = nlohmann::json::array();
    for (Zemb::CameraID id : cameras) {
        const CameraModel& c = *core.device->camera(id);
        // Read right to left: camera frame to the left camera's frame, then from there into the
        // projector's.
        const Eigen::Matrix4d to_projector = projector.pose_in_left.inverse() * c.pose_in_left;
        std::vector<double> matrix(16);
        // Written out row by row, because Eigen stores matrices by column unless told otherwise.
        // The translation lands at indices 3, 7 and 11.
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) matrix[4 * r + k] = to_projector(r, k);
        described.push_back({{"name", short_name(id)},
                             {"array", array_name(record, id)},
                             {"width", c.width},
                             {"height", c.height},
                             {"camera_matrix", {c.fx, 0.0, c.cx, 0.0, c.fy, c.cy, 0.0, 0.0, 1.0}},
                             {"distortion", c.distortion},
                             {"camera_to_projector", matrix},
                             {"sensor", {{"full_well_e", c.sensor.full_well},
                                         {"read_noise_e", c.sensor.read_noise},
                                         {"adc_bits", c.sensor.adc_bits}}}});
    }
    return {
        {"format", "zemb encoded images"},
        {"version", 4},
        {"units", "millimetres, pixels"},
        {"projector",
         {{"width", projector.width},
          {"height", projector.height},
          {"fx", projector.fx},
          {"fy", projector.fy},
          {"cx", projector.cx},
          {"cy", projector.cy}}},
        {"patterns", describe_patterns(record_patterns(core))},
        {"exposures", exposures},
        {"cameras", described},
        {"reference", short_name(record.camera)},
    };
}

}  // namespace

bool save_encoded_images(const char* op, const char* path, CameraCore& camera) {
    if (!camera.require_open(op)) return false;
    if (!path || !*path) return fail(Zemb::Error_InvalidArgument, op, "no file path given");
    if (camera.device->recording)
        return fail(Zemb::Error_NotSupported, op,
                    "a recording holds no pattern pictures: its frames keep what was measured, not what was decoded");
    const MeasurementRecord& record = camera.measurement;
    // This must precede every use of the record below: rendering dereferences the scene, and
    // record_patterns reads the first exposure.
    if (!camera.captured || !record.scene) return fail(Zemb::Error_NoData, op, "the camera has taken no 3-D capture yet: the pattern pictures are those of a Capture (a 2-D capture projects none)");
    std::vector<Zemb::CameraID> cameras{record.camera};
    if (record.partner != Zemb::CameraID_NONE) cameras.push_back(record.partner);

    // One byte per pixel: two cameras with 3 exposures of 20 pictures at 1920 x 1200 come to
    // 276,480,000 bytes, reported as 263 MiB.
    std::size_t total = 0;
    for (Zemb::CameraID id : cameras) {
        const CameraModel& c = *camera.device->camera(id);
        total += record.exposures.size() * record_patterns(camera).count() * std::size_t(c.width) * std::size_t(c.height);
    }
    // Zip offsets and sizes are 32-bit here. The limit lies 64 KiB under 4 GiB to set room aside
    // for headers, description and directory.
    if (total >= 0xFFFF0000u)
        return fail(Zemb::Error_NotSupported, op,
                    "the pattern pictures (" + std::to_string(total >> 20) + " MiB) do not fit an archive below 4 GiB");

    // Must outlive the last zip.add, which gets a pointer into this text rather than a copy.
    const std::string text = describe(camera, cameras).dump(2);
    AtomicFile file;
    if (!file.open(op, path)) return false;
    ZipWriter zip(file);
    try {
        // One camera's pictures at a time: memory for one array, not for the whole archive.
        for (Zemb::CameraID id : cameras) {
            std::vector<Pictures> pictures;
            // Leaves without reaching commit, as does running out of memory below.
            if (!render_pictures(op, camera, id, pictures)) return false;
            const CameraModel& c = *camera.device->camera(id);
            // The pieces point into `pictures`, which must stay untouched until add returns.
            // Exposure by exposure, then picture by picture, is the C order the array header
            // declares.
            std::vector<ZipWriter::Piece> body;
            for (const Pictures& exposure : pictures)
                for (const std::vector<unsigned char>& picture : exposure) body.emplace_back(picture.data(), picture.size());
            // Axes are exposure, picture, row, column. The picture count is taken from the first
            // exposure, so every exposure must have the same number.
            const std::vector<std::size_t> shape{pictures.size(), pictures.front().size(), std::size_t(c.height),
                                                 std::size_t(c.width)};
            zip.add(std::string(array_name(record, id)) + ".npy", npy_header(shape), body);
        }
    } catch (const std::bad_alloc&) {
        return fail(Zemb::Error_OutOfMemory, op, "no memory for the pattern pictures");
    }
    // The head is empty, so the entry is the JSON text alone.
    zip.add("description.json", "", {{reinterpret_cast<const unsigned char*>(text.data()), text.size()}});
    zip.finish();
    return file.commit(op);
}

}  // namespace zemb

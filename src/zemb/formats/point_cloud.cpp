/*
 * Saves point maps as PLY or PCD and loads them back, with the extension choosing the header code
 * and a shared encoder and decoder handling the body. Saving checks unit and path, then writes
 * header and body to an AtomicFile and commits it. Loading takes two calls: open() reads the file,
 * parses its header and compares it with the expected size, and decode() then converts the body
 * using the state open() left behind. Coordinates are millimetres in memory, so one factor serves
 * as divisor when saving and as multiplier when loading.
 */
#include "formats/point_cloud.h"

#include <cstring>

#include "core/errors.h"
#include "formats/cloud_headers.h"
#include "formats/file_bytes.h"
#include "formats/file_names.h"
#include "formats/message_text.h"

namespace zemb {
namespace {

enum class CloudFormat { Unknown, Ply, Pcd };

// The comparison is with lower-case names, so accepting .PLY depends on extension_of folding the
// case.
CloudFormat format_of(const std::string& path) {
    const std::string extension = extension_of(path);
    if (extension == "ply") return CloudFormat::Ply;
    if (extension == "pcd") return CloudFormat::Pcd;
    return CloudFormat::Unknown;
}

// The format of `path`; Unknown with the error set for `op` when the path is missing or has another
// extension.
CloudFormat checked_format(const char* op, const char* path) {
    if (!path || !*path) {
        fail(Zemb::Error_InvalidArgument, op, "no file path given");
        return CloudFormat::Unknown;
    }
    const CloudFormat format = format_of(path);
    if (format == CloudFormat::Unknown)
        fail(Zemb::Error_NotSupported, op, quoted_path(path) + ": unknown extension (.ply or .pcd)");
    return format;
}

// Millimetres per file unit; 0 with the error set for `op` for an unknown unit.
double millimetres_per(const char* op, Zemb::PointMapUnit::Enum unit) {
    if (unit == Zemb::PointMapUnit::Millimeter) return 1.0;
    if (unit == Zemb::PointMapUnit::Meter) return 1000.0;
    fail(Zemb::Error_InvalidArgument, op, "unknown unit " + std::to_string(unsigned(unit)));
    return 0.0;
}

}  // namespace

bool save_point_cloud(const char* op, const char* path, const CloudView& cloud, Zemb::PointMapUnit::Enum unit,
                      bool binary) {
    // Unit and path are checked before the file is opened, so a bad argument touches nothing on
    // disk. The factor 0.0 can serve as the error mark because no valid unit has it.
    const double divisor = millimetres_per(op, unit);
    if (divisor == 0.0) return false;
    const CloudFormat format = checked_format(op, path);
    if (format == CloudFormat::Unknown) return false;
    AtomicFile file;
    if (!file.open(op, path)) return false;
    const char* unit_name = divisor == 1.0 ? "mm" : "m";
    // The header must come first, and its result goes to encode_body so that the colour values
    // match the columns just declared.
    const ColourColumns colour = format == CloudFormat::Ply ? write_ply_header(file, cloud, unit_name, binary)
                                                            : write_pcd_header(file, cloud, unit_name, binary);
    encode_body(file, cloud, divisor, colour, binary);
    // No result of the writes above is looked at here; success is whatever commit reports.
    return file.commit(op);
}

bool CloudFile::open(const char* op, const char* path, Zemb::Size size, Zemb::PointMapUnit::Enum unit) {
    to_mm_ = millimetres_per(op, unit);
    if (to_mm_ == 0.0) return false;
    const CloudFormat format = checked_format(op, path);
    if (format == CloudFormat::Unknown) return false;
    if (!read_file(op, path, bytes_)) return false;
    name_ = quoted_path(path);
    if (bytes_.size() == 0) return fail(Zemb::Error_BadFormat, op, name_ + " is empty");
    // body_ will keep pointers into bytes_, so bytes_ must not change between open() and decode().
    const char* begin = static_cast<const char*>(bytes_.data());
    const char* end = begin + bytes_.size();
    std::string fault;
    const bool parsed = format == CloudFormat::Ply ? parse_ply_header(begin, end, body_, fault)
                                                   : parse_pcd_header(begin, end, body_, fault);
    if (!parsed) return fail(Zemb::Error_BadFormat, op, name_ + ": " + fault);
    const std::uint64_t width = std::uint64_t(size.width), height = std::uint64_t(size.height);
    // Equal point counts are not enough when a shape is recorded: a 480x640 file is refused for a
    // 640x480 map, as its rows would land in the wrong places.
    if (body_.has_shape && (body_.width != width || body_.height != height))
        return fail(Zemb::Error_BadFormat, op, name_ + " records " + std::to_string(body_.width) + "x" +
                                                   std::to_string(body_.height) + " points, the point map is " +
                                                   std::to_string(width) + "x" + std::to_string(height));
    const std::size_t expected_points = std::size_t(width * height);
    // Needed for files without a shape: a PCD of WIDTH 307200 and HEIGHT 1 fits a 640x480 map.
    // decode() takes no array sizes, so this is what ties the number of points to the size the
    // caller gave.
    if (body_.count != expected_points)
        return fail(Zemb::Error_BadFormat, op, name_ + " holds " + std::to_string(body_.count) + " points, expected " +
                                                   std::to_string(expected_points));
    return true;
}

// Call only after open() has succeeded. With metres, to_mm_ is 1000, so a stored 1.5 stands for
// 1500 mm.
bool CloudFile::decode(const char* op, double* points, double* normals) const {
    std::string fault;
    if (decode_body(body_, to_mm_, points, normals, fault)) return true;
    return fail(Zemb::Error_BadFormat, op, name_ + ": " + fault);
}

}  // namespace zemb

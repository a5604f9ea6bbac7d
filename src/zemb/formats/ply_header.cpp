// PLY headers: the vertex element with float x y z, optional nx ny nz and uchar red green blue, and the
// map's width and height recorded so that the organisation survives.
#include <string>

#include "formats/cloud_headers.h"
#include "formats/message_text.h"
#include "formats/text_lines.h"

namespace zemb {
namespace {

bool ply_type(std::string_view name, ValueType& type) {
    static const struct {
        const char* names[2];
        ValueType type;
    } kTypes[] = {
        {{"char", "int8"}, ValueType::Int8},       {{"uchar", "uint8"}, ValueType::UInt8},
        {{"short", "int16"}, ValueType::Int16},    {{"ushort", "uint16"}, ValueType::UInt16},
        {{"int", "int32"}, ValueType::Int32},      {{"uint", "uint32"}, ValueType::UInt32},
        {{"float", "float32"}, ValueType::Float32}, {{"double", "float64"}, ValueType::Float64},
    };
    // Both spellings of a type are accepted, so "float" and "float32" give the same ValueType.
    // `type` keeps its value when the name is unknown.
    for (const auto& known : kTypes) {
        if (name == known.names[0] || name == known.names[1]) {
            type = known.type;
            return true;
        }
    }
    return false;
}

// As in pcd_slot, the position in the list selects the slot; only the spelling of the normals
// differs between the formats.
Slot ply_slot(std::string_view name) {
    static const char* const kNames[] = {"x", "y", "z", "nx", "ny", "nz"};
    return slot_named(name, kNames);
}

// "obj_info width N" and "obj_info height N", as this library writes them; any other obj_info is free
// text and ignored. A map is organised only when both lines are there.
bool read_organisation(const std::vector<std::string_view>& words, CloudBody& body) {
    if (words.size() != 3) return true;
    std::uint64_t value = 0;
    // The number goes through a local, so a line such as "obj_info width wide" leaves the recorded
    // width alone and is passed over as free text instead of failing the file.
    if (words[1] == "width" && parse_count(words[2], value)) body.width = value;
    else if (words[1] == "height" && parse_count(words[2], value)) body.height = value;
    return true;
}

// One header line between "ply" and "end_header".
bool parse_line(const std::vector<std::string_view>& words, CloudBody& body, bool& format_seen, bool& vertex_seen,
                std::string& fault) {
    // `words` must hold at least one word; parse_ply_header skips blank lines for that reason.
    // `fault` must be empty on entry, since the branches below judge success by it. That holds
    // between lines because the caller stops at the first fault.
    const std::string_view key = words[0];
    if (key == "comment") return true;
    if (key == "obj_info") return read_organisation(words, body);
    if (key == "format") {
        // The word count is tested first so that words[1] and words[2] exist. Big-endian files end
        // in the last branch: the body is read as text or as little-endian binary.
        if (words.size() != 3 || words[2] != "1.0") fault = "bad format line";
        else if (words[1] == "ascii") body.binary = false;
        else if (words[1] == "binary_little_endian") body.binary = true;
        else fault = "unsupported format " + quoted(words[1]);
        format_seen = fault.empty();
        return format_seen;
    }
    if (key == "element") {
        std::uint64_t count = 0;
        // Testing vertex_seen here refuses any second element, so "element face 12" fails wherever
        // it stands. That is why the property lines can all be taken as vertex columns and the
        // body as nothing but vertices.
        if (vertex_seen || words.size() != 3 || words[1] != "vertex")
            fault = "unsupported element " + quoted(words.size() > 1 ? words[1] : "") + " (only one vertex element is read)";
        else if (!parse_count(words[2], count)) fault = "bad vertex count " + quoted(words[2]);
        body.count = std::size_t(count);
        vertex_seen = fault.empty();
        return vertex_seen;
    }
    if (key == "property") {
        Column column{Slot::Ignored, ValueType::Float32};
        // The order of these tests matters: the word count is checked before words[1] is read as a
        // type. A list property such as "property list uchar int vertex_indices" has five words
        // and is refused there.
        if (!vertex_seen) fault = "property before the vertex element";
        else if (body.layout.columns.size() == kMaxColumns) fault = "too many properties";
        else if (words.size() != 3) fault = "unsupported property line (lists are not read)";
        else if (!ply_type(words[1], column.type)) fault = "unknown property type " + quoted(words[1]);
        // This also runs after a fault, hence the second look at the word count. A column added
        // then does no harm, because the false result ends the parse.
        column.slot = ply_slot(words.size() == 3 ? words[2] : "");
        body.layout.columns.push_back(column);
        return fault.empty();
    }
    fault = "unknown header line starting " + quoted(key);
    return false;
}

}  // namespace

// The property lines fix the order and width of the values in the body, so they must change
// together with encode_body. Colour is declared as three separate bytes, where the PCD writer
// declares one packed integer; the returned value passes that difference on.
ColourColumns write_ply_header(AtomicFile& file, const CloudView& cloud, const char* unit, bool binary) {
    std::string header = std::string("ply\nformat ") + (binary ? "binary_little_endian" : "ascii") +
                         " 1.0\ncomment Zemb organised point map, coordinates in " + unit +
                         "\nobj_info width " + std::to_string(cloud.size.width) +
                         "\nobj_info height " + std::to_string(cloud.size.height) +
                         "\nelement vertex " + std::to_string(cloud.count()) +
                         "\nproperty float x\nproperty float y\nproperty float z\n";
    if (cloud.normals) header += "property float nx\nproperty float ny\nproperty float nz\n";
    if (cloud.colours) header += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    // The body is written straight after this newline, which is where the reader's cursor stands
    // once it has taken the end_header line.
    header += "end_header\n";
    file.write(header.data(), header.size());
    return cloud.colours ? ColourColumns::Bytes : ColourColumns::None;
}

// Property lines append to body.layout and obj_info lines may leave width and height unset, so
// `body` must come in fresh.
bool parse_ply_header(const char* begin, const char* end, CloudBody& body, std::string& fault) {
    LineCursor lines(begin, end);
    std::string_view line;
    if (!lines.next(line) || line != "ply") {
        fault = "not a PLY file (no 'ply' line)";
        return false;
    }
    bool format_seen = false;
    bool vertex_seen = false;
    while (true) {
        if (!lines.next(line) || !lines.complete()) {
            fault = "truncated header (no end_header line)";
            return false;
        }
        const std::vector<std::string_view> words = words_of(line);
        if (words.empty()) continue;
        // Checked before parse_line, which would report end_header as an unknown line.
        if (words[0] == "end_header") break;
        if (!parse_line(words, body, format_seen, vertex_seen, fault)) return false;
    }
    // Both lines are required, but their order is not checked. When both are missing, the format
    // line is the one reported.
    if (!format_seen || !vertex_seen) {
        fault = format_seen ? "no vertex element" : "no format line";
        return false;
    }
    // One recorded side is not enough, and a side of 0 counts as not recorded; CloudFile::open
    // then compares just the number of points.
    body.has_shape = body.width != 0 && body.height != 0;
    // Data starts right after the end_header line. The pointers refer to the caller's buffer,
    // which must stay alive until the body is decoded.
    body.begin = lines.position();
    body.end = end;
    return check_layout(body.layout, fault);
}

}  // namespace zemb

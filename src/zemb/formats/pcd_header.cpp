// PCD (v0.7) headers: organised WIDTH x HEIGHT, fields x y z, optional normal_x normal_y normal_z and a
// packed rgb (uint32 0x00RRGGBB).
#include <string>

#include "formats/cloud_headers.h"
#include "formats/message_text.h"
#include "formats/text_lines.h"

namespace zemb {
namespace {

bool pcd_type(std::string_view kind, std::string_view size, ValueType& type) {
    static const struct {
        char kind;
        char size;
        ValueType type;
    } kTypes[] = {
        {'I', '1', ValueType::Int8},    {'U', '1', ValueType::UInt8},   {'I', '2', ValueType::Int16},
        {'U', '2', ValueType::UInt16},  {'I', '4', ValueType::Int32},   {'U', '4', ValueType::UInt32},
        {'I', '8', ValueType::Int64},   {'U', '8', ValueType::UInt64},  {'F', '4', ValueType::Float32},
        {'F', '8', ValueType::Float64},
    };
    // The length check comes first because the loop compares single characters: SIZE 16 would
    // otherwise match the rows for 1, and an empty word has no character to read. F with 4 gives
    // Float32, while F with 2 finds no row and leaves `type` untouched.
    if (kind.size() != 1 || size.size() != 1) return false;
    for (const auto& known : kTypes) {
        if (kind[0] == known.kind && size[0] == known.size) {
            type = known.type;
            return true;
        }
    }
    return false;
}

// slot_named gets nothing but the name and this list, so a name's position is what ties it to a
// slot. Keep the order x y z, then the normal, as in ply_slot.
Slot pcd_slot(std::string_view name) {
    static const char* const kNames[] = {"x", "y", "z", "normal_x", "normal_y", "normal_z"};
    return slot_named(name, kNames);
}

// The header lines by key, as read up to DATA.
struct PcdHeader {
    // Views, not copies: the file's bytes must outlive them. An empty `counts` means that COUNT
    // was left out, and columns_of then takes 1 for every field.
    std::vector<std::string_view> fields, sizes, types, counts;
    std::uint64_t width = 0, height = 0, points = 0;
    // Kept apart from the numbers, since a 0 there could not tell a missing line from a stored
    // zero.
    bool has_width = false, has_height = false, has_points = false;
};

// Takes exactly a key and one number: "WIDTH 640" passes, "WIDTH 640 480" is a fault. `words` must
// not be empty, because the fault quotes its first word. A repeated line replaces the earlier
// value.
bool read_count(const std::vector<std::string_view>& words, std::uint64_t& value, bool& seen, std::string& fault) {
    seen = words.size() == 2 && parse_count(words[1], value);
    if (!seen) fault = "bad " + std::string(words[0]) + " line";
    return seen;
}

// Turns the four parallel lists into one column per stored value, in file order. It runs after the
// header loop because the lines may come in any order and can be compared only once they have been
// read.
bool columns_of(const PcdHeader& header, CloudLayout& layout, std::string& fault) {
    const std::size_t n = header.fields.size();
    if (n == 0 || header.sizes.size() != n || header.types.size() != n || (!header.counts.empty() && header.counts.size() != n)) {
        fault = "FIELDS, SIZE, TYPE and COUNT disagree";
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        Column column{pcd_slot(header.fields[i]), ValueType::Float32};
        std::uint64_t count = 1;
        if (!pcd_type(header.types[i], header.sizes[i], column.type)) {
            fault = "unsupported TYPE " + quoted(header.types[i]) + " of SIZE " + quoted(header.sizes[i]);
            return false;
        }
        // The cap is tested before the insert below, so the column total never passes kMaxColumns
        // and the subtraction cannot wrap. A coordinate or normal field must have COUNT 1;
        // repeated values are accepted just for ignored fields.
        if (!header.counts.empty() &&
            (!parse_count(header.counts[i], count) || count == 0 || count > kMaxColumns - layout.columns.size() ||
             (count != 1 && column.slot != Slot::Ignored))) {
            fault = "bad COUNT " + quoted(header.counts[i]) + " of field " + quoted(header.fields[i]);
            return false;
        }
        // A field of COUNT n becomes n equal columns, so the body reader needs no notion of
        // counts: COUNT 1 1 1 4 gives 7 columns when the fourth field is ignored.
        layout.columns.insert(layout.columns.end(), std::size_t(count), column);
    }
    return true;
}

}  // namespace

// The four strings grow together, so that FIELDS, SIZE, TYPE and COUNT keep the same number of
// entries. With normals and colours that is 7 columns: six 4-byte floats and one 4-byte unsigned.
// The result tells encode_body how to lay out the colour, and must agree with the columns named
// here.
ColourColumns write_pcd_header(AtomicFile& file, const CloudView& cloud, const char* unit, bool binary) {
    std::string fields = "x y z", sizes = "4 4 4", types = "F F F", counts = "1 1 1";
    if (cloud.normals) {
        fields += " normal_x normal_y normal_z";
        sizes += " 4 4 4";
        types += " F F F";
        counts += " 1 1 1";
    }
    if (cloud.colours) {
        fields += " rgb";
        sizes += " 4";
        types += " U";
        counts += " 1";
    }
    const std::string header = std::string("# .PCD v0.7 - Point Cloud Data file format\n") +
                               "# Zemb organised point map, coordinates in " + unit +
                               "\nVERSION 0.7\nFIELDS " + fields + "\nSIZE " + sizes + "\nTYPE " + types +
                               "\nCOUNT " + counts + "\nWIDTH " + std::to_string(cloud.size.width) +
                               "\nHEIGHT " + std::to_string(cloud.size.height) +
                               "\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + std::to_string(cloud.count()) +
                               "\nDATA " + (binary ? "binary" : "ascii") + "\n";
    file.write(header.data(), header.size());
    return cloud.colours ? ColourColumns::Packed : ColourColumns::None;
}

bool parse_pcd_header(const char* begin, const char* end, CloudBody& body, std::string& fault) {
    LineCursor lines(begin, end);
    std::string_view line;
    PcdHeader header;
    while (true) {
        // Running out of lines before DATA is a fault, even if every line so far was well formed.
        if (!lines.next(line) || !lines.complete()) {
            fault = "not a PCD file or truncated header (no DATA line)";
            return false;
        }
        const std::vector<std::string_view> words = words_of(line);
        if (words.empty() || words[0][0] == '#') continue;
        const std::string_view key = words[0];
        // A key without values gives an empty list: a bare FIELDS line is refused later by
        // columns_of, a bare COUNT line counts as absent.
        const std::vector<std::string_view> values(words.begin() + 1, words.end());
        if (key == "VERSION" || key == "VIEWPOINT") continue;
        if (key == "FIELDS") header.fields = values;
        else if (key == "SIZE") header.sizes = values;
        else if (key == "TYPE") header.types = values;
        else if (key == "COUNT") header.counts = values;
        else if (key == "WIDTH") {
            if (!read_count(words, header.width, header.has_width, fault)) return false;
        } else if (key == "HEIGHT") {
            if (!read_count(words, header.height, header.has_height, fault)) return false;
        } else if (key == "POINTS") {
            if (!read_count(words, header.points, header.has_points, fault)) return false;
        } else if (key == "DATA") {
            // DATA ends the header, so keys after it are never looked at. Other encodings, such as
            // binary_compressed, are refused here.
            if (words.size() == 2 && (words[1] == "ascii" || words[1] == "binary")) {
                body.binary = words[1] == "binary";
                break;
            }
            fault = "unsupported DATA " + quoted(words.size() > 1 ? words[1] : "");
            return false;
        } else {
            fault = "unknown header line starting " + quoted(key);
            return false;
        }
    }
    std::uint64_t organised = 0;
    // The product is checked for 64-bit overflow, since a wrapped value could look like a
    // plausible number of points.
    if (!header.has_width || !header.has_height || __builtin_mul_overflow(header.width, header.height, &organised)) {
        fault = "no valid WIDTH and HEIGHT";
        return false;
    }
    // POINTS may be missing; when present it must equal the product, so 640 x 480 needs 307200.
    if (header.has_points && header.points != organised) {
        fault = "POINTS " + std::to_string(header.points) + " is not WIDTH x HEIGHT";
        return false;
    }
    body.count = std::size_t(organised);
    // HEIGHT 1 is how the format marks a cloud without organisation: it fits any map of as many points.
    body.has_shape = header.height != 1;
    body.width = header.width;
    body.height = header.height;
    body.begin = lines.position();
    body.end = end;
    // Columns are appended to the layout, so `body` must come in with an empty one. check_layout
    // runs only if they could be built, which keeps the first fault.
    return columns_of(header, body.layout, fault) && check_layout(body.layout, fault);
}

}  // namespace zemb

// PLY meshes: a header of elements and their properties, then every element's values in order, as text
// lines or packed binary. Only the vertex positions and the face lists are kept; every other element and
// property is read past, so that the counts still add up to the file's end.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/text_lines.h"
#include "world/geometry/mesh_readers.h"

namespace zemb {
namespace {

// How a number is stored in a binary body: its width in bytes and how to interpret them. Text
// bodies are parsed without consulting it.
struct ValueKind {
    unsigned char size = 0;
    bool floating = false;
    bool is_signed = false;
};

// Looks a PLY type name up under either of its two spellings, "uchar" or "uint8" for instance.
// `kind` is written only when the name is known.
bool value_kind(std::string_view name, ValueKind& kind) {
    static const struct {
        const char* names[2];
        ValueKind kind;
    } kKinds[] = {
        {{"char", "int8"}, {1, false, true}},     {{"uchar", "uint8"}, {1, false, false}},
        {{"short", "int16"}, {2, false, true}},   {{"ushort", "uint16"}, {2, false, false}},
        {{"int", "int32"}, {4, false, true}},     {{"uint", "uint32"}, {4, false, false}},
        {{"float", "float32"}, {4, true, true}},  {{"double", "float64"}, {8, true, true}},
    };
    for (const auto& known : kKinds)
        if (name == known.names[0] || name == known.names[1]) {
            kind = known.kind;
            return true;
        }
    return false;
}

// `count` has a meaning only when `list` is true; `value` is then the type of each entry,
// otherwise that of the single number.
struct Property {
    std::string name;
    bool list = false;
    ValueKind count;  // of a list
    ValueKind value;
};

// The properties stay in header order, which is also the order of their values in the body, so
// reading depends on it.
struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
};

enum class Encoding { Ascii, LittleEndian, BigEndian };

struct Header {
    Encoding encoding = Encoding::Ascii;
    std::vector<Element> elements;
    std::size_t body = 0;  // offset of the first byte after the header
};

using Fault = std::string;

// The header, or the fault.
std::variant<Header, Fault> read_header(std::string_view bytes) {
    LineCursor lines(bytes.data(), bytes.data() + bytes.size());
    std::string_view line;
    // The first line must be exactly this word; the other lines are split into words first.
    if (!lines.next(line) || line != "ply") return Fault("not a PLY file (no 'ply' line)");
    Header header;
    bool format = false;
    while (true) {
        if (!lines.next(line) || !lines.complete()) return Fault("the header has no end_header line");
        const std::vector<std::string_view> w = words_of(line);
        if (w.empty() || w[0] == "comment" || w[0] == "obj_info") continue;
        // Cut to 60 characters so that a fault stays short even when the line is very long.
        const std::string quoted_line = "header line \"" + std::string(line.substr(0, 60)) + "\"";
        if (w[0] == "end_header" && w.size() == 1) break;
        // A second format line, or a version other than 1.0, fails this test and ends in the last
        // branch as not a header line.
        if (w[0] == "format" && w.size() == 3 && w[2] == "1.0" && !format) {
            if (w[1] == "ascii") header.encoding = Encoding::Ascii;
            else if (w[1] == "binary_little_endian") header.encoding = Encoding::LittleEndian;
            else if (w[1] == "binary_big_endian") header.encoding = Encoding::BigEndian;
            else return quoted_line + ": unknown format";
            format = true;
        } else if (w[0] == "element" && w.size() == 3) {
            Element element{std::string(w[1]), 0, {}};
            if (!parse_count(w[2], element.count)) return quoted_line + ": not a count";
            // Starts with no properties; the property lines that follow are added to the latest
            // element. A property before the first element is refused by the last branch.
            header.elements.push_back(element);
        } else if (w[0] == "property" && !header.elements.empty()) {
            Property p;
            const bool scalar = w.size() == 3 && value_kind(w[1], p.value);
            // The count of a list must have an integer type. "property list uchar int
            // vertex_indices" has five words and gives a one-byte count followed by four-byte
            // signed entries.
            p.list = w.size() == 5 && w[1] == "list" && value_kind(w[2], p.count) && !p.count.floating &&
                     value_kind(w[3], p.value);
            if (!scalar && !p.list) return quoted_line + ": not a property this reader knows";
            p.name = std::string(w.back());
            header.elements.back().properties.push_back(p);
        } else {
            return quoted_line + ": not a header line";
        }
    }
    // Can only be tested after the loop, since end_header is accepted whether or not a format line
    // came before it.
    if (!format) return Fault("the header has no format line");
    header.body = std::size_t(lines.position() - bytes.data());
    // Every property takes at least one byte or one word, so a header cannot promise more elements than
    // the file has bytes: a forged count neither sets memory aside nor loops over nothing.
    std::uint64_t promised = 0;
    for (const Element& e : header.elements) {
        // An element with a count of zero may lack properties, because nothing is read for it.
        if (e.count && e.properties.empty()) return "element " + e.name + " has no properties";
        promised += e.count;
        if (promised > bytes.size()) return "the header promises more elements than the file has bytes";
    }
    return header;
}

// Reads one element's values after another, from text lines or packed bytes.
class ValueReader {
public:
    // The line cursor and the byte pointers both start at the body, but only the one that suits
    // the encoding moves afterwards.
    ValueReader(std::string_view body, Encoding encoding)
        : encoding_(encoding), lines_(body.data(), body.data() + body.size()), at_(body.data()), end_(body.data() + body.size()) {}

    // Starts the next element: a text line, or the next byte. False at the end of the file.
    bool begin_element() {
        // Packed elements have no separator, so all that can be asked here is whether a byte is
        // left; a value cut short is found by value().
        if (encoding_ != Encoding::Ascii) return at_ < end_;
        std::string_view line;
        if (!lines_.next(line)) return false;
        words_ = words_of(line);
        word_ = 0;
        return true;
    }
    // False at the end of the element's line or the file.
    bool value(const ValueKind& kind, double& out) {
        // Also false for a word that is not a number. The word is used up either way, which does
        // no harm as the callers stop at the first failure.
        if (encoding_ == Encoding::Ascii) return word_ < words_.size() && parse_number(words_[word_++], out);
        // Compares the bytes left before copying, so at_ does not pass end_. The widest kind is 8
        // bytes, the size of `raw`.
        if (std::size_t(end_ - at_) < kind.size) return false;
        unsigned char raw[8];
        std::memcpy(raw, at_, kind.size);
        at_ += kind.size;
        // Reverses the bytes, since decode loads them in the host's order, taken here to be
        // little-endian. For four bytes it swaps 0 with 3 and 1 with 2: 00 00 01 02 becomes 02 01
        // 00 00, which is 258. One-byte values need no swap.
        if (encoding_ == Encoding::BigEndian)
            for (int i = 0; i < kind.size / 2; ++i) std::swap(raw[i], raw[kind.size - 1 - i]);
        out = decode(raw, kind);
        return true;
    }
    // After an element: whether its line held nothing more.
    bool element_done() const { return encoding_ != Encoding::Ascii || word_ == words_.size(); }
    // After the last element: whether nothing but blank lines follows.
    bool at_end() {
        // In a binary body even one byte left over counts as extra content, for there are no blank
        // lines to forgive.
        if (encoding_ != Encoding::Ascii) return at_ == end_;
        for (std::string_view line; lines_.next(line);)
            if (!words_of(line).empty()) return false;
        return true;
    }

private:
    // The argument given to `load` serves only to choose the type; its zero is overwritten by the
    // copied bytes. A double holds every integer of up to 32 bits exactly, so indices and counts
    // lose nothing.
    static double decode(const unsigned char* raw, const ValueKind& kind) {
        auto load = [raw](auto value) {
            std::memcpy(&value, raw, sizeof value);
            return double(value);
        };
        if (kind.floating) return kind.size == 4 ? load(float()) : load(double());
        switch (kind.size) {
            case 1: return kind.is_signed ? load(std::int8_t()) : load(std::uint8_t());
            case 2: return kind.is_signed ? load(std::int16_t()) : load(std::uint16_t());
            // Reached for size 4 only, as the integer kinds in the table are 1, 2 or 4 bytes wide.
            default: return kind.is_signed ? load(std::int32_t()) : load(std::uint32_t());
        }
    }

    Encoding encoding_;
    LineCursor lines_;
    std::vector<std::string_view> words_;
    std::size_t word_ = 0;
    // These point into the caller's bytes, which must outlive the reader.
    const char* at_;
    const char* end_;
};

// A value read from the file, as it would be written there ("-1", "4", "0.5").
std::string value_text(double value) {
    // At 15 significant digits the longest text, with sign, point and exponent, is well under 32
    // characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// The position of the first scalar property with this name, or -1. A list called "x" is passed
// over, since it cannot be a coordinate.
int property_index(const Element& element, const char* name) {
    for (std::size_t i = 0; i < element.properties.size(); ++i)
        if (element.properties[i].name == name && !element.properties[i].list) return int(i);
    return -1;
}

}  // namespace

// Walks the body once in header order. Every value is read even when it is not wanted, because the
// place of the next one depends on it.
std::variant<TriangleMesh, std::string> read_ply_mesh(std::string_view bytes) {
    auto parsed = read_header(bytes);
    if (auto* fault = std::get_if<Fault>(&parsed)) return *fault;
    const Header& header = std::get<Header>(parsed);

    const Element* vertices = nullptr;
    // There is no break, so of two elements named "vertex" the last is used.
    for (const Element& e : header.elements)
        if (e.name == "vertex") vertices = &e;
    if (!vertices) return Fault("no vertex element");
    // Finds the coordinates by name, so they may come in any order and among other properties: for
    // z, x, y the axes are 1, 2, 0.
    const int axes[3] = {property_index(*vertices, "x"), property_index(*vertices, "y"), property_index(*vertices, "z")};
    if (axes[0] < 0 || axes[1] < 0 || axes[2] < 0) return Fault("the vertex element has no x, y and z");

    TriangleMesh mesh;
    mesh.vertices.reserve(vertices->count);
    ValueReader reader(bytes.substr(header.body), header.encoding);
    std::vector<int> polygon;
    for (const Element& e : header.elements) {
        // Compares addresses rather than names, so that only the chosen vertex element fills the
        // vertex list.
        const bool is_vertex = &e == vertices, is_face = e.name == "face";
        for (std::uint64_t item = 0; item < e.count; ++item) {
            const std::string where = e.name + " " + std::to_string(item);
            if (!reader.begin_element())
                return "the header promises " + std::to_string(e.count) + " " + e.name + " elements, the file ends after " +
                       std::to_string(item);
            Eigen::Vector3d position = Eigen::Vector3d::Zero();
            for (std::size_t p = 0; p < e.properties.size(); ++p) {
                const Property& property = e.properties[p];
                double value;
                if (!property.list) {
                    if (!reader.value(property.value, value)) return where + ": the file ends inside it";
                    for (int axis = 0; axis < 3; ++axis)
                        if (is_vertex && axes[axis] == int(p)) position[axis] = value;
                    continue;
                }
                double count;
                if (!reader.value(property.count, count)) return where + ": the file ends inside it";
                // Written as a negated condition so that NaN, which fails every comparison, is
                // refused along with -1, 2.5 and 70000.
                if (!(count >= 0 && count == std::floor(count) && count <= 65535))
                    return where + ": a list of " + value_text(count) + " values";
                // Both spellings of the index list are accepted; other lists of a face are read
                // but not kept.
                const bool indices = is_face && (property.name == "vertex_indices" || property.name == "vertex_index");
                // Emptied for each list, so one that holds no indices leaves the fan loop below
                // nothing to do. Indices 0, 1, 2, 3 give the triangles (0, 1, 2) and (0, 2, 3).
                polygon.clear();
                for (int i = 0; i < int(count); ++i) {
                    if (!reader.value(property.value, value)) return where + ": the file ends inside it";
                    if (!indices) continue;
                    // Tested against the header's count, not the vertices read so far, so faces
                    // may come before vertices in the file. The test is made on the double, before
                    // the conversion to int; with 6 vertices, index 5 passes and 6 does not.
                    if (!(value >= 0 && value < double(vertices->count) && value == std::floor(value)))
                        return where + " names vertex " + value_text(value) + " of " + std::to_string(vertices->count);
                    polygon.push_back(int(value));
                }
                // A polygon as a fan of triangles; points and lines have no surface.
                for (std::size_t k = 2; k < polygon.size(); ++k) mesh.triangles.emplace_back(polygon[0], polygon[k - 1], polygon[k]);
            }
            // Only text can fail this: a packed element has no end of its own, and extra bytes
            // show up in later values or at the end.
            if (!reader.element_done()) return where + ": more values than its properties";
            // Added in file order, so a vertex's place in the list is the index that faces use.
            if (is_vertex) mesh.vertices.push_back(position);
        }
    }
    if (!reader.at_end()) return Fault("the file holds more than its header promises");
    return mesh;
}

}  // namespace zemb

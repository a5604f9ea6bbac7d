// STL meshes: a binary file is an 80-byte header, a triangle count and 50 bytes per triangle (normal,
// three corners, an attribute word); an ascii file is "solid", then "facet normal", "outer loop", three
// "vertex" lines, "endloop" and "endfacet" per triangle, then "endsolid".
#include <cstdint>
#include <cstring>

#include "formats/text_lines.h"
#include "world/geometry/mesh_readers.h"

namespace zemb {
namespace {

constexpr std::size_t kHeader = 84, kTriangle = 50;

// The words of an ascii STL one by one, across lines.
class Words {
public:
    explicit Words(std::string_view text) : lines_(text.data(), text.data() + text.size()) {}
    bool next(std::string_view& word) {
        while (at_ == words_.size()) {
            std::string_view line;
            if (!lines_.next(line)) return false;
            words_ = words_of(line);
            at_ = 0;
        }
        word = words_[at_++];
        return true;
    }
    // Drops the rest of the line (a solid's name).
    void skip_line() { at_ = words_.size(); }

private:
    LineCursor lines_;
    std::vector<std::string_view> words_;
    std::size_t at_ = 0;
};

std::variant<TriangleMesh, std::string> read_binary(std::string_view bytes, std::uint32_t count) {
    TriangleMesh mesh;
    mesh.vertices.reserve(std::size_t(count) * 3);
    mesh.triangles.reserve(count);
    for (std::uint32_t t = 0; t < count; ++t) {
        const char* corners = bytes.data() + kHeader + t * kTriangle + 12;  // past the normal
        for (int c = 0; c < 3; ++c) {
            float xyz[3];
            std::memcpy(xyz, corners + 12 * c, sizeof xyz);
            mesh.vertices.emplace_back(xyz[0], xyz[1], xyz[2]);
        }
        const int first = int(3 * t);
        mesh.triangles.emplace_back(first, first + 1, first + 2);
    }
    return mesh;
}

std::variant<TriangleMesh, std::string> read_ascii(std::string_view text) {
    Words words(text);
    std::string_view w;
    TriangleMesh mesh;
    bool in_solid = false;
    while (words.next(w)) {
        const std::string where = "triangle " + std::to_string(mesh.triangles.size());
        if (!in_solid) {
            if (w != "solid") return where + ": expected solid, found \"" + std::string(w.substr(0, 20)) + "\"";
            words.skip_line();
            in_solid = true;
            continue;
        }
        if (w == "endsolid") {
            words.skip_line();
            in_solid = false;
            continue;
        }
        auto expect = [&](const char* word) { return words.next(w) && w == word; };
        auto number = [&](double& value) { return words.next(w) && parse_number(w, value); };
        double normal[3];
        if (w != "facet" || !expect("normal") || !number(normal[0]) || !number(normal[1]) || !number(normal[2]) ||
            !expect("outer") || !expect("loop"))
            return where + ": not a facet with its normal and outer loop";
        for (int c = 0; c < 3; ++c) {
            Eigen::Vector3d corner;
            if (!expect("vertex") || !number(corner[0]) || !number(corner[1]) || !number(corner[2]))
                return where + ": corner " + std::to_string(c) + " is not a vertex of three numbers";
            mesh.vertices.push_back(corner);
        }
        if (!expect("endloop") || !expect("endfacet")) return where + ": a facet has three corners, then endloop and endfacet";
        const int first = int(mesh.vertices.size()) - 3;
        mesh.triangles.emplace_back(first, first + 1, first + 2);
    }
    if (in_solid) return std::string("the file ends before endsolid");
    return mesh;
}

}  // namespace

std::variant<TriangleMesh, std::string> read_stl_mesh(std::string_view bytes) {
    std::uint32_t count = 0;
    if (bytes.size() >= kHeader) std::memcpy(&count, bytes.data() + 80, sizeof count);
    const bool sized_as_binary = bytes.size() >= kHeader && bytes.size() == kHeader + std::uint64_t(count) * kTriangle;
    const std::size_t start = std::min(bytes.size(), bytes.find_first_not_of(" \t\r\n"));
    // Binary files from some exporters also begin with "solid" in their header: the words of a facet
    // soon after tell the text apart.
    const bool text = bytes.compare(start, 5, "solid") == 0 &&
                      (!sized_as_binary || bytes.substr(0, 512).find("facet") != std::string_view::npos);
    if (text) return read_ascii(bytes);
    if (!sized_as_binary)
        return bytes.size() < kHeader ? std::string("not an STL file")
                                      : "a binary STL of " + std::to_string(count) + " triangles is " +
                                            std::to_string(kHeader + std::uint64_t(count) * kTriangle) +
                                            " bytes, the file has " + std::to_string(bytes.size());
    return read_binary(bytes, count);
}

}  // namespace zemb

// Mutation fuzzing of the mesh decoder, built with AddressSanitizer and UndefinedBehaviorSanitizer
// (`make fuzz`). Each round takes a valid mesh (the example meshes and binary ones made here), damages
// it (bit flips, extreme integers, cut or repeated bytes and lines, numbers replaced by -1, 2^31 - 1,
// NaN and the like) and decodes it. A decode must load or refuse; a crash, a sanitizer report or a
// hang is the fault looked for. When a sanitizer reports, the input of that round is written to the
// output folder as `crash.<ext>`, its reproducer.
//
//   mesh_fuzz SEED_FOLDER OUTPUT_FOLDER [ROUNDS] [RANDOM_SEED]
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sanitizer/common_interface_defs.h>

#include "world/geometry/mesh_decode.h"

namespace {

// The round being decoded, for the sanitizers' death callback.
struct Round {
    std::filesystem::path output;
    const std::string* extension = nullptr;
    const std::string* bytes = nullptr;
} current;

void keep_reproducer() {
    if (!current.bytes) return;
    std::ofstream keep(current.output / ("crash." + *current.extension), std::ios::binary | std::ios::trunc);
    keep.write(current.bytes->data(), std::streamsize(current.bytes->size()));
}

struct Sample {
    std::string extension;
    std::string bytes;
};

template <typename T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A binary little-endian PLY of a square in two triangles, with int indices as files from scanners have.
Sample binary_ply() {
    std::string s =
        "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
        "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n";
    const float corners[4][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 1}, {0, 10, 1}};
    for (const auto& c : corners)
        for (float v : c) put(s, v);
    const int faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& f : faces) {
        put(s, std::uint8_t(3));
        for (int i : f) put(s, i);
    }
    return {"ply", s};
}

// A binary STL of two triangles.
Sample binary_stl() {
    std::string s(80, ' ');
    put(s, std::uint32_t(2));
    const float triangles[2][4][3] = {{{0, 0, 1}, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}},
                                      {{0, 0, 1}, {0, 0, 0}, {10, 10, 0}, {0, 10, 0}}};
    for (const auto& t : triangles) {
        for (const auto& v : t)
            for (float x : v) put(s, x);
        put(s, std::uint16_t(0));
    }
    return {"stl", s};
}

// An OBJ of a quad and a triangle, with relative indices.
Sample text_obj() {
    return {"obj", "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\nv 5 5 8\nf 1 2 3 4\nf -1 -2 -3\n"};
}

std::vector<Sample> samples(const std::filesystem::path& folder) {
    std::vector<Sample> out{binary_ply(), binary_stl(), text_obj()};
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string extension = entry.path().extension().string();
        if (extension.size() < 2) continue;
        extension = extension.substr(1);
        if (extension != "ply" && extension != "stl" && extension != "obj") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        out.push_back({extension, std::string(std::istreambuf_iterator<char>(in), {})});
    }
    return out;
}

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    void mutate(std::string& s) {
        const int steps = 1 + int(below(4));
        for (int i = 0; i < steps && !s.empty(); ++i) step(s);
    }

private:
    std::uint64_t below(std::uint64_t n) { return n ? random_() % n : 0; }

    void step(std::string& s) {
        static const char* const kNumbers[] = {"-1", "2147483647", "4294967295", "-2147483648", "nan", "inf", "-inf",
                                               "1e309", "0", "-0", "99999999999999999999", "3", "255", "65536"};
        static const std::int64_t kIntegers[] = {-1, 0, 1, 2, 3, 4, 255, 65535, 2147483647, -2147483647 - 1, 1 << 24};
        const std::size_t at = below(s.size());
        switch (below(8)) {
            case 0: s[at] = char(s[at] ^ (1 << below(8))); break;
            case 1: s[at] = "\0\xff\x7f\x80-9\n "[below(8)]; break;
            case 2: {  // an extreme integer over four bytes, as in binary counts and indices
                const std::int32_t value = std::int32_t(kIntegers[below(std::size(kIntegers))]);
                for (int b = 0; b < 4 && at + b < s.size(); ++b) s[at + b] = char((value >> (8 * b)) & 0xff);
                break;
            }
            case 3: s.resize(at); break;
            case 4: s.erase(at, below(64)); break;
            case 5: s.insert(at, s.substr(below(s.size()), below(64))); break;
            case 6: {  // a number of a text file replaced
                std::size_t begin = at;
                while (begin < s.size() && !(std::isdigit(static_cast<unsigned char>(s[begin])) || s[begin] == '-')) ++begin;
                std::size_t end = begin;
                while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '-' || s[end] == '.'))
                    ++end;
                if (begin < s.size()) s.replace(begin, end - begin, kNumbers[below(std::size(kNumbers))]);
                break;
            }
            default: {  // a line dropped or repeated
                const std::size_t begin = s.rfind('\n', at) == std::string::npos ? 0 : s.rfind('\n', at) + 1;
                const std::size_t end = std::min(s.size(), s.find('\n', at) == std::string::npos ? s.size() : s.find('\n', at) + 1);
                const std::string line = s.substr(begin, end - begin);
                if (below(2)) s.erase(begin, end - begin);
                else s.insert(begin, line);
            }
        }
    }

    std::mt19937_64 random_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: mesh_fuzz SEED_FOLDER OUTPUT_FOLDER [ROUNDS] [RANDOM_SEED]\n";
        return 2;
    }
    const std::vector<Sample> seeds = samples(argv[1]);
    const std::filesystem::path output = argv[2];
    std::filesystem::create_directories(output);
    current.output = output;
    __sanitizer_set_death_callback(keep_reproducer);
    const long rounds = argc > 3 ? std::stol(argv[3]) : 20000;
    Mutator mutator(argc > 4 ? std::stoull(argv[4]) : 1);

    long loaded = 0, refused = 0;
    for (long round = 0; round < rounds; ++round) {
        Sample sample = seeds[std::size_t(round) % seeds.size()];
        mutator.mutate(sample.bytes);
        current.extension = &sample.extension;
        current.bytes = &sample.bytes;
        const auto result = zemb::decode_mesh(sample.bytes.data(), sample.bytes.size(), sample.extension, 1.0);
        if (std::holds_alternative<std::string>(result)) ++refused;
        else ++loaded;
    }
    current.bytes = nullptr;  // a leak report at exit belongs to no round
    std::printf("%ld damaged meshes decoded from %zu samples: %ld loaded, %ld refused, none crashed\n", rounds,
                seeds.size(), loaded, refused);
    std::fflush(stdout);
    return 0;
}

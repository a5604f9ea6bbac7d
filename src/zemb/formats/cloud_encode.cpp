// Writing the body of a point-cloud file: whole blocks of records, no formatted I/O per point.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/cloud_body.h"

namespace zemb {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "binary bodies are written as little-endian memory");

constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
constexpr std::size_t kMaxAsciiLine = 160;  // 6 floats of at most 15 characters, a colour, separators

struct Rgb {
    unsigned char red, green, blue;
};

Rgb colour_at(const CloudView& cloud, std::size_t index) {
    const unsigned char* pixel;
    switch (cloud.colour_type) {
        case Zemb::ImageType::Mono8: {
            const unsigned char grey = cloud.colours[index];
            return {grey, grey, grey};
        }
        case Zemb::ImageType::RGB8:
            pixel = cloud.colours + index * 3;
            return {pixel[0], pixel[1], pixel[2]};
        default:  // BGR8
            pixel = cloud.colours + index * 3;
            return {pixel[2], pixel[1], pixel[0]};
    }
}

std::uint32_t packed(Rgb colour) {
    return std::uint32_t(colour.red) << 16 | std::uint32_t(colour.green) << 8 | colour.blue;
}

// `divisor` is 1 (millimetres: no division at all) or 1000 (metres).
char* put_floats(char* out, const double* values, double divisor) {
    float converted[3];
    for (int k = 0; k < 3; ++k) converted[k] = float(divisor == 1.0 ? values[k] : values[k] / divisor);
    std::memcpy(out, converted, sizeof converted);
    return out + sizeof converted;
}

// The loop is specialised for each column set, so nothing is decided per point.
template <bool Normals, ColourColumns Colour>
void encode_binary(AtomicFile& file, const CloudView& cloud, double divisor) {
    constexpr std::size_t record = 12 + (Normals ? 12 : 0) + (Colour == ColourColumns::Bytes    ? 3
                                                              : Colour == ColourColumns::Packed ? 4
                                                                                                : 0);
    constexpr std::size_t per_block = kBlockBytes / record;
    std::vector<char> block(per_block * record);
    const std::size_t count = cloud.count();
    for (std::size_t first = 0; first < count; first += per_block) {
        const std::size_t last = std::min(count, first + per_block);
        char* out = block.data();
        for (std::size_t i = first; i < last; ++i) {
            out = put_floats(out, cloud.points + i * 3, divisor);
            if constexpr (Normals) out = put_floats(out, cloud.normals + i * 3, 1.0);
            if constexpr (Colour == ColourColumns::Bytes) {
                const Rgb colour = colour_at(cloud, i);
                out[0] = char(colour.red);
                out[1] = char(colour.green);
                out[2] = char(colour.blue);
                out += 3;
            } else if constexpr (Colour == ColourColumns::Packed) {
                const std::uint32_t value = packed(colour_at(cloud, i));
                std::memcpy(out, &value, sizeof value);
                out += sizeof value;
            }
        }
        file.write(block.data(), std::size_t(out - block.data()));
    }
}

template <bool Normals>
void encode_binary_with_normals(AtomicFile& file, const CloudView& cloud, double divisor, ColourColumns colour) {
    switch (colour) {
        case ColourColumns::None: return encode_binary<Normals, ColourColumns::None>(file, cloud, divisor);
        case ColourColumns::Bytes: return encode_binary<Normals, ColourColumns::Bytes>(file, cloud, divisor);
        case ColourColumns::Packed: return encode_binary<Normals, ColourColumns::Packed>(file, cloud, divisor);
    }
}

// Shortest text that reads back as the same float32, then a separator.
char* put_text(char* out, float value) {
    out = std::to_chars(out, out + 32, value).ptr;
    *out = ' ';
    return out + 1;
}

char* put_text(char* out, unsigned value) {
    out = std::to_chars(out, out + 16, value).ptr;
    *out = ' ';
    return out + 1;
}

void encode_ascii(AtomicFile& file, const CloudView& cloud, double divisor, ColourColumns colour) {
    std::vector<char> block(kBlockBytes + kMaxAsciiLine);
    char* out = block.data();
    const std::size_t count = cloud.count();
    for (std::size_t i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k) out = put_text(out, float(cloud.points[i * 3 + k] / divisor));
        if (cloud.normals)
            for (int k = 0; k < 3; ++k) out = put_text(out, float(cloud.normals[i * 3 + k]));
        if (colour == ColourColumns::Bytes) {
            const Rgb rgb = colour_at(cloud, i);
            out = put_text(put_text(put_text(out, unsigned(rgb.red)), unsigned(rgb.green)), unsigned(rgb.blue));
        } else if (colour == ColourColumns::Packed) {
            out = put_text(out, unsigned(packed(colour_at(cloud, i))));
        }
        out[-1] = '\n';  // in place of the last separator
        if (std::size_t(out - block.data()) >= kBlockBytes) {
            file.write(block.data(), std::size_t(out - block.data()));
            out = block.data();
        }
    }
    file.write(block.data(), std::size_t(out - block.data()));
}

}  // namespace

void encode_body(AtomicFile& file, const CloudView& cloud, double divisor, ColourColumns colour, bool binary) {
    if (!cloud.colours) colour = ColourColumns::None;
    if (!binary) return encode_ascii(file, cloud, divisor, colour);
    if (cloud.normals) encode_binary_with_normals<true>(file, cloud, divisor, colour);
    else encode_binary_with_normals<false>(file, cloud, divisor, colour);
}

}  // namespace zemb

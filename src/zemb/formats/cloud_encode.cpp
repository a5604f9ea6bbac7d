// Writing the body of a point-cloud file: whole blocks of records, no formatted I/O per point.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/block_pipeline.h"
#include "formats/cloud_body.h"

namespace zemb {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "binary bodies are written as little-endian memory");

// Binary blocks of 65536 points (768 KiB to 1.8 MiB of records): few enough writes that their fixed cost
// does not show, small enough that a block is still in cache when the kernel copies it. Ascii blocks hold
// 1 MiB of text.
constexpr std::size_t kBlockPoints = 65536;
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

// Converts `count` doubles to float32, divided by `divisor` (1 for millimetres: no division at all). The
// inner runs have a fixed length so that the compiler vectorises them.
void to_floats(const double* in, std::size_t count, double divisor, float* out) {
    constexpr std::size_t kRun = 16;
    std::size_t i = 0;
    if (divisor == 1.0) {
        for (; i + kRun <= count; i += kRun)
            for (std::size_t k = 0; k < kRun; ++k) out[i + k] = float(in[i + k]);
    } else {
        for (; i + kRun <= count; i += kRun)
            for (std::size_t k = 0; k < kRun; ++k) out[i + k] = float(in[i + k] / divisor);
    }
    for (; i < count; ++i) out[i] = float(divisor == 1.0 ? in[i] : in[i] / divisor);
}

// Specialised for each column set, so nothing is decided per point. Each block is converted column-wise,
// then interleaved into records (points alone are already their records); blocks are made while the
// ones before are written.
template <bool Normals, ColourColumns Colour>
void encode_binary(AtomicFile& file, const CloudView& cloud, double divisor) {
    constexpr std::size_t colour_bytes = Colour == ColourColumns::Bytes ? 3 : Colour == ColourColumns::Packed ? 4 : 0;
    constexpr std::size_t record = 12 + (Normals ? 12 : 0) + colour_bytes;
    // Scratch columns of the one thread that makes blocks.
    std::vector<float> points(record == 12 ? 0 : kBlockPoints * 3);
    std::vector<float> normals(Normals ? kBlockPoints * 3 : 0);
    const std::size_t count = cloud.count();
    const auto make = [&](std::size_t index, char* out) {
        const std::size_t first = index * kBlockPoints;
        const std::size_t n = std::min(kBlockPoints, count - first);
        if constexpr (record == 12) {
            to_floats(cloud.points + first * 3, n * 3, divisor, reinterpret_cast<float*>(out));
        } else {
            to_floats(cloud.points + first * 3, n * 3, divisor, points.data());
            if constexpr (Normals) to_floats(cloud.normals + first * 3, n * 3, 1.0, normals.data());
            char* at = out;
            for (std::size_t i = 0; i < n; ++i) {
                std::memcpy(at, &points[i * 3], 12);
                at += 12;
                if constexpr (Normals) {
                    std::memcpy(at, &normals[i * 3], 12);
                    at += 12;
                }
                if constexpr (Colour == ColourColumns::Bytes) {
                    const Rgb colour = colour_at(cloud, first + i);
                    at[0] = char(colour.red);
                    at[1] = char(colour.green);
                    at[2] = char(colour.blue);
                } else if constexpr (Colour == ColourColumns::Packed) {
                    const std::uint32_t value = packed(colour_at(cloud, first + i));
                    std::memcpy(at, &value, sizeof value);
                }
                at += colour_bytes;
            }
        }
        return n * record;
    };
    write_blocks(file, (count + kBlockPoints - 1) / kBlockPoints, kBlockPoints * record, make);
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

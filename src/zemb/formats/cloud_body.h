// The body of a point-cloud file (every point's values, ascii or binary little-endian), shared by PLY
// and PCD: they differ only in their headers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/atomic_file.h"
#include "formats/cloud_view.h"

namespace zemb {

enum class ValueType : std::uint8_t { Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float32, Float64 };
std::size_t size_of(ValueType type);

// Where a column's value goes: a coordinate, a normal component, or nowhere (colours and anything
// else a file may carry).
enum class Slot : std::uint8_t { X, Y, Z, NX, NY, NZ, Ignored };

// The slot of a column called `name`, given a format's six names in slot order.
inline Slot slot_named(std::string_view name, const char* const (&names)[6]) {
    for (int i = 0; i < 6; ++i)
        if (name == names[i]) return Slot(i);
    return Slot::Ignored;
}

struct Column {
    Slot slot;
    ValueType type;
};

// Far more values per point than any real file carries (feature descriptors run to a few hundred), few
// enough that a forged header cannot make a reader set aside memory or loop over nothing.
constexpr std::size_t kMaxColumns = 4096;

struct CloudLayout {
    std::vector<Column> columns;
    bool has_normals = false;
};

// Checks that x, y and z appear once each and normals all three or not at all, and sets has_normals;
// false with `fault` saying what is wrong.
bool check_layout(CloudLayout& layout, std::string& fault);

struct CloudBody {
    CloudLayout layout;
    bool binary = false;
    std::size_t count = 0;
    // The organisation the header records (PCD WIDTH and HEIGHT, our PLY's obj_info), when it records one.
    bool has_shape = false;
    std::uint64_t width = 0, height = 0;
    const char* begin = nullptr;  // the bytes after the header, to the end of the file
    const char* end = nullptr;
};

// Reads every point of `body`, multiplying coordinates by `to_mm`; false with `fault` when the body is
// truncated, malformed or followed by more data.
bool decode_body(const CloudBody& body, double to_mm, double* points, double* normals, std::string& fault);

// How a format stores a colour: PLY as three uchar columns, PCD as one uint32 0x00RRGGBB.
enum class ColourColumns { None, Bytes, Packed };

// Writes every point of `cloud`: x y z divided by `divisor`, then the normal, then the colour, as float32
// (binary, whole blocks at a time) or shortest round-trip text.
void encode_body(AtomicFile& file, const CloudView& cloud, double divisor, ColourColumns colour, bool binary);

}  // namespace zemb

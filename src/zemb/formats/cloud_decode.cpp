// Reading the body of a point-cloud file into a point map's memory.
#include <cstring>

#include "formats/cloud_body.h"
#include "formats/message_text.h"
#include "formats/text_lines.h"

namespace zemb {
namespace {

// Turns the bytes after a point-cloud header into doubles in arrays the caller provides. The
// header's columns are first checked by check_layout; decode_body then picks the binary or the
// ascii reader. Both hand values to a PointSink, which routes them by slot, except that plain
// float32 layouts take a shorter loop writing straight to the arrays. Binary bodies are measured
// before the first write, while ascii ones are checked word by word, so a failed ascii read may
// leave earlier points already written.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "binary bodies are read as little-endian memory");

// Copies with memcpy because a value may start at any address: the header before it has any
// length, and a one-byte column shifts what follows. Integers of 64 bits beyond 2^53 may be
// rounded in the double.
template <typename T>
double load(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return double(value);
}

double load_value(const char* at, ValueType type) {
    switch (type) {
        case ValueType::Int8: return load<std::int8_t>(at);
        case ValueType::UInt8: return load<std::uint8_t>(at);
        case ValueType::Int16: return load<std::int16_t>(at);
        case ValueType::UInt16: return load<std::uint16_t>(at);
        case ValueType::Int32: return load<std::int32_t>(at);
        case ValueType::UInt32: return load<std::uint32_t>(at);
        case ValueType::Int64: return load<std::int64_t>(at);
        case ValueType::UInt64: return load<std::uint64_t>(at);
        case ValueType::Float32: return load<float>(at);
        case ValueType::Float64: return load<double>(at);
    }
    return 0.0;
}

// Puts one column's value of point `index` where its slot says.
struct PointSink {
    double to_mm;
    double* points;
    double* normals;

    // Each point takes three consecutive doubles per array: for index 2, NY (slot 4) goes to
    // normals[2 * 3 + 1], element 7. Only coordinates are scaled, since a normal is a direction
    // without a length unit.
    void put(std::size_t index, Slot slot, double value) const {
        const int slot_index = int(slot);
        if (slot == Slot::Ignored) return;
        if (slot_index < 3) points[index * 3 + std::size_t(slot_index)] = value * to_mm;
        else normals[index * 3 + std::size_t(slot_index - 3)] = value;
    }
};

// Whether the layout is float32 x, y, z, then nx, ny, nz or nothing: what most tools write (and the
// library itself, without colours), read by decode_float_xyz without a dispatch on every value.
bool is_float_xyz(const CloudLayout& layout) {
    // Order matters as well as type: column i must be slot i, so a file storing y before x takes
    // the general path.
    const std::size_t columns = layout.columns.size();
    if (columns != 3 && columns != 6) return false;
    for (std::size_t i = 0; i < columns; ++i)
        if (layout.columns[i].type != ValueType::Float32 || layout.columns[i].slot != Slot(i)) return false;
    return true;
}

// `with_normals` must match the column count, as it sets the stride: 24 bytes per point with
// normals, 12 without.
void decode_float_xyz(const char* at, std::size_t count, bool with_normals, const PointSink& sink) {
    const std::size_t per_point = with_normals ? 6 : 3;
    float values[6];
    for (std::size_t index = 0; index < count; ++index, at += per_point * sizeof(float)) {
        std::memcpy(values, at, per_point * sizeof(float));
        double* point = sink.points + index * 3;
        for (int k = 0; k < 3; ++k) point[k] = double(values[k]) * sink.to_mm;
        if (with_normals) {
            double* normal = sink.normals + index * 3;
            for (int k = 0; k < 3; ++k) normal[k] = double(values[3 + k]);
        }
    }
}

bool decode_binary(const CloudBody& body, const PointSink& sink, std::string& fault) {
    std::size_t record = 0;
    for (const Column& column : body.layout.columns) record += size_of(column.type);
    std::size_t expected = 0;
    // Unchecked, the product could wrap and pass the size test: with 64-bit sizes, 12 bytes times
    // 2^62 points wraps to 0, which an empty body would satisfy.
    if (__builtin_mul_overflow(record, body.count, &expected)) {
        fault = "header describes more data than any file holds";
        return false;
    }
    const std::size_t present = std::size_t(body.end - body.begin);
    if (present < expected) {
        fault = "truncated: " + std::to_string(present) + " of " + std::to_string(expected) + " bytes of points";
        return false;
    }
    // Together with the test above this demands an exact match, so the loops below need no bounds
    // checks. A count of 0 accepts only an empty body.
    if (present > expected) {
        fault = std::to_string(present - expected) + " bytes of unexpected data after the last point";
        return false;
    }
    if (is_float_xyz(body.layout)) {
        decode_float_xyz(body.begin, body.count, body.layout.columns.size() == 6, sink);
        return true;
    }
    const char* at = body.begin;
    for (std::size_t index = 0; index < body.count; ++index) {
        for (const Column& column : body.layout.columns) {
            sink.put(index, column.slot, load_value(at, column.type));
            // Ignored columns advance the position too, otherwise later columns would be read from
            // the wrong offset.
            at += size_of(column.type);
        }
    }
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The next whitespace-separated word at or after `at`; empty at the end of the body.
std::string_view next_word(const char*& at, const char* end) {
    while (at < end && is_space(*at)) ++at;
    const char* start = at;
    while (at < end && !is_space(*at)) ++at;
    // The view points into the body, and `at` stops just past the word, ready for the next call.
    return std::string_view(start, std::size_t(at - start));
}

// Line breaks count as plain whitespace, so a point may span lines; only the number of words
// matters.
bool decode_ascii(const CloudBody& body, const PointSink& sink, std::string& fault) {
    const char* at = body.begin;
    for (std::size_t index = 0; index < body.count; ++index) {
        for (const Column& column : body.layout.columns) {
            const std::string_view word = next_word(at, body.end);
            if (word.empty()) {
                fault = "truncated: point " + std::to_string(index + 1) + " of " + std::to_string(body.count) + " is missing";
                return false;
            }
            // A float column holds float32 values: its text is rounded to one, as a binary file holds it.
            double value;
            float single;
            const bool parsed = column.type == ValueType::Float32 ? parse_number(word, single) : parse_number(word, value);
            if (column.type == ValueType::Float32) value = single;
            // Ignored columns are parsed as well, so a word that is not a number fails the read
            // there too.
            if (!parsed) {
                fault = "point " + std::to_string(index + 1) + " holds " + quoted(word) + ", which is not a number";
                return false;
            }
            sink.put(index, column.slot, value);
        }
    }
    if (!next_word(at, body.end).empty()) {
        fault = "unexpected data after the last point";
        return false;
    }
    return true;
}

}  // namespace

// Must agree with the types load_value reads, since decode_binary both measures the body and steps
// through it with these sizes.
std::size_t size_of(ValueType type) {
    switch (type) {
        case ValueType::Int8:
        case ValueType::UInt8: return 1;
        case ValueType::Int16:
        case ValueType::UInt16: return 2;
        case ValueType::Int32:
        case ValueType::UInt32:
        case ValueType::Float32: return 4;
        case ValueType::Int64:
        case ValueType::UInt64:
        case ValueType::Float64: return 8;
    }
    return 0;
}

bool check_layout(CloudLayout& layout, std::string& fault) {
    int seen[6] = {0, 0, 0, 0, 0, 0};
    for (const Column& column : layout.columns)
        if (column.slot != Slot::Ignored) ++seen[int(column.slot)];
    static const char* const names[6] = {"x", "y", "z", "normal x", "normal y", "normal z"};
    for (int i = 0; i < 6; ++i) {
        if (seen[i] > 1) {
            fault = std::string("the ") + names[i] + " column appears twice";
            return false;
        }
        if (i < 3 && seen[i] == 0) {
            fault = std::string("no ") + names[i] + " column";
            return false;
        }
    }
    // Each count is at most 1 by now, so a sum of 3 means all three are present; nx and ny alone
    // give 2 and are refused.
    const int normals = seen[3] + seen[4] + seen[5];
    if (normals != 0 && normals != 3) {
        fault = "normals need all three components";
        return false;
    }
    layout.has_normals = normals == 3;
    return true;
}

// `points` needs room for 3 * count doubles, and so does `normals` when the layout has normal
// columns; otherwise `normals` is not touched.
bool decode_body(const CloudBody& body, double to_mm, double* points, double* normals, std::string& fault) {
    const PointSink sink{to_mm, points, normals};
    return body.binary ? decode_binary(body, sink, fault) : decode_ascii(body, sink, fault);
}

}  // namespace zemb

// Bounds-checked reading of the text headers and ascii bodies of point-cloud files.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zemb {

// Hands out the lines of [begin, end) one by one, without the line break ("\n" or "\r\n").
class LineCursor {
public:
    LineCursor(const char* begin, const char* end) : position_(begin), end_(end) {}
    // False at the end of the bytes.
    bool next(std::string_view& line);
    // The first byte after the last line handed out.
    const char* position() const { return position_; }
    // Whether the last line handed out ended with a line break (a cut-off file's last line does not).
    bool complete() const { return complete_; }

private:
    const char* position_;
    const char* end_;
    bool complete_ = false;
};

// The words of a line, split at spaces and tabs.
std::vector<std::string_view> words_of(std::string_view line);

// A plain decimal count ("307200"); false for anything else or a value beyond 2^63.
bool parse_count(std::string_view word, std::uint64_t& value);

// A number as written by C, Python or this library ("-1.5e3", "nan", "+2"), rounded once to the type of
// `value`; false for anything else.
bool parse_number(std::string_view word, double& value);
bool parse_number(std::string_view word, float& value);

}  // namespace zemb

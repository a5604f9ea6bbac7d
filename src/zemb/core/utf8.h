// UTF-8 as Python's strict decoder reads it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zemb {

// Length of the well-formed UTF-8 sequence at `at` (no overlong forms, no surrogates, nothing beyond
// U+10FFFF), or 0 when the bytes there form none. An ASCII byte is a sequence of length 1.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// `text` with every byte that belongs to no well-formed sequence written as \xNN: the result always
// decodes, and valid text (a file name in any language) comes through unchanged.
std::string as_utf8(std::string_view text);

}  // namespace zemb

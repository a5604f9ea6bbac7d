/*
 * Validates UTF-8 one sequence at a time. as_utf8 walks the text, copies what utf8_sequence_length
 * accepts and escapes the single byte at which it returns 0.
 */
#include "core/utf8.h"

#include <cstdio>

namespace zemb {

// `at` must be below text.size(): the lead byte is read before any length check.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    // C0 and C1 could only start overlong forms of ASCII, and 80 to BF are continuation bytes, so
    // none of them can lead.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 followed by less than A0 would be overlong; ED followed by more than 9F would encode
        // a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // Likewise, F0 below 90 is overlong and F4 above 8F lies beyond U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0 || at + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

std::string as_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        if (length > 0) {
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        // Backslash, x, two digits and the terminating null.
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(text[at]));
        out += code;
        // Only one byte is skipped, so a valid sequence right after a bad byte is still found: FF
        // 41 gives \xFFA.
        ++at;
    }
    return out;
}

}  // namespace zemb

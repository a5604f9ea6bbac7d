#include "formats/message_text.h"

#include <cstdio>

namespace zemb {
namespace {

// Length of the well-formed UTF-8 sequence at `at` (as Python's strict decoder accepts it: no overlong
// forms, no surrogates, nothing beyond U+10FFFF), or 0.
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0 || at + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

std::string escaped(std::string_view text, bool keep_utf8) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++at;
            continue;
        }
        const std::size_t length = keep_utf8 ? utf8_length(text, at) : 0;
        if (length > 0) {
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02X", c);
        out += code;
        ++at;
    }
    return out;
}

}  // namespace

std::string quoted_path(std::string_view path) { return "'" + escaped(path, true) + "'"; }

std::string quoted(std::string_view word) {
    constexpr std::size_t kShown = 40;
    return "'" + escaped(word.substr(0, kShown), false) + (word.size() > kShown ? "...'" : "'");
}

}  // namespace zemb

/*
 * Both quoting functions share one byte-by-byte escaper, whose flag decides whether whole UTF-8
 * sequences survive or are escaped too.
 */
#include "formats/message_text.h"

#include <cstdio>

#include "core/utf8.h"

namespace zemb {
namespace {

std::string escaped(std::string_view text, bool keep_utf8) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++at;
            continue;
        }
        // Length 0 sends the byte to the escape below, which advances by one only, so valid text
        // after a stray byte is still recognised.
        const std::size_t length = keep_utf8 && c >= 0x80 ? utf8_sequence_length(text, at) : 0;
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
    // The cut comes before escaping, so 40 bytes may show as up to 160 characters, and no escape
    // is ever split.
    return "'" + escaped(word.substr(0, kShown), false) + (word.size() > kShown ? "...'" : "'");
}

}  // namespace zemb

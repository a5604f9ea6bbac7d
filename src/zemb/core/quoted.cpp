/*
 * Turns text into a quoted, printable-ASCII form of bounded length. Both quoted_text overloads
 * work out how much to show and whether that cuts the text, and quote_bytes does the escaping.
 */
#include "core/quoted.h"

#include <cstring>

namespace zemb {
namespace {

std::string quote_bytes(const char* text, std::size_t length, bool cut) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The quote and backslash are escaped too, so a bare quote can only be a delimiter and \x
        // only an escape.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            // High four bits, then low four: a newline (0x0a) becomes \x0a.
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    out += cut ? "\"..." : "\"";
    return out;
}

}  // namespace

std::string quoted_text(const char* text, std::size_t max_bytes) {
    if (!text) return "null";
    // One byte past the limit is enough to tell a text of exactly max_bytes from a longer one.
    const std::size_t length = strnlen(text, max_bytes + 1);
    return quote_bytes(text, length > max_bytes ? max_bytes : length, length > max_bytes);
}

std::string quoted_text(const std::string& text, std::size_t max_bytes) {
    return quote_bytes(text.data(), text.size() > max_bytes ? max_bytes : text.size(), text.size() > max_bytes);
}

}  // namespace zemb

// Caller-supplied text shown inside an error message.
#pragma once

#include <cstddef>
#include <string>

namespace zemb {

// `text` in double quotes, safe to put into a message that Python decodes as UTF-8: printable ASCII is
// kept, every other byte becomes \xNN. Reads at most `max_bytes` bytes (a text longer than that ends in
// "..."), so an unterminated buffer is never read past that limit. A null pointer gives "null".
std::string quoted_text(const char* text, std::size_t max_bytes = 64);
std::string quoted_text(const std::string& text, std::size_t max_bytes = 64);

}  // namespace zemb

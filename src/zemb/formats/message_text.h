// Text from outside the library (a caller's path, a file's bytes) made safe for error messages, which
// callers decode as strict UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace zemb {

// A file path in quotes: valid UTF-8 kept, any other byte as \xNN.
std::string quoted_path(std::string_view path);

// A word read from a file, in quotes and cut to a readable length: printable ASCII kept, any other byte
// as \xNN.
std::string quoted(std::string_view word);

}  // namespace zemb

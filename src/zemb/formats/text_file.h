// Small text files (catalogues, scenes, settings) read whole through the one regular-file reader, with the
// fault that refuses one.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include "zemb/error_codes.h"

namespace zemb {

// The file's text, or the error code (Error_File, Error_BadFormat) and the fault ("cannot open: No such
// file or directory", "not a regular file").
using TextFile = std::variant<std::string, std::pair<Zemb::ErrorCode, std::string>>;

TextFile read_text_file(const char* path, std::size_t max_bytes);

}  // namespace zemb

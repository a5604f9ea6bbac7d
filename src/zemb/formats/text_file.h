// Small text files (catalogues, scenes) read whole, with the fault that refuses one.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include "zemb/error_codes.h"

namespace zemb {

// The file's text, or the error code (Error_File, Error_BadFormat) and the fault ("cannot open: No such
// file or directory", "larger than 16 MiB").
using TextFile = std::variant<std::string, std::pair<Zemb::ErrorCode, std::string>>;

TextFile read_text_file(const char* path, std::size_t max_bytes);

}  // namespace zemb

/*
 * Finds a path's extension from its last dot.
 */
#include "formats/file_names.h"

#include <cctype>

namespace zemb {

std::string extension_of(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    // In "scans.v2/cloud" the last dot belongs to a directory, so the result is empty.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

}  // namespace zemb

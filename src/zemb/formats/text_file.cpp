/*
 * Loads a file in binary mode, 64 KiB at a time, and closes it before judging the outcome. A read
 * error outranks the size limit, and an empty file yields an empty string.
 */
#include "formats/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zemb {

TextFile read_text_file(const char* path, std::size_t max_bytes) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return std::make_pair(Zemb::Error_File, std::string("cannot open: ") + std::strerror(errno));
    std::string text;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() <= max_bytes) text.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return std::make_pair(Zemb::Error_File, std::string("cannot read"));
    // The last append may pass the limit by up to one chunk; a text of exactly max_bytes is still
    // accepted.
    if (text.size() > max_bytes) return std::make_pair(Zemb::Error_BadFormat, "larger than " + std::to_string(max_bytes >> 20) + " MiB");
    return text;
}

}  // namespace zemb

// The structure of a frame file's zip archive, checked byte by byte before any member is read: what
// numpy.savez and numpy.savez_compressed write and nothing looser. zemb's Frame.load checks the same
// rules (python/zemb/zip_layout.py), so that the two accept the same files: members named
// [A-Za-z0-9_]+.npy, stored or deflated, one after another from the file's first byte, local headers that
// repeat the directory's entries (needing no newer version), the directory right after them, its end
// record (ZIP64 where needed) ending the file, no comments, no flags but UTF-8 names, each name once. A
// deflated member may claim no more than deflate's utmost ratio allows of its packed size, so what a file
// can make a reader allocate is bounded by the file before a byte is inflated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zemb {

struct ZipMember {
    std::string name;        // without ".npy"
    std::uint64_t offset;    // where its data starts in the file
    std::uint64_t packed;    // its data's bytes in the file
    std::uint64_t size;      // the .npy bytes it holds (inflated)
    std::uint32_t crc;       // CRC-32 of those
    bool deflated;
};

// "" with `members` in archive order when the open file is laid out so; else what is wrong.
std::string read_zip_layout(std::FILE* file, std::vector<ZipMember>& members);

}  // namespace zemb

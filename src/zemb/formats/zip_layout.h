// The structure of a frame file's zip archive, checked byte by byte before libzip reads it: what
// numpy.savez writes and nothing looser. zemb's Frame.load checks the same rules
// (python/zemb/zip_layout.py), so that the two accept the same files whatever their zip libraries
// tolerate: stored members named [A-Za-z0-9_]+.npy, one after another from the file's first byte, local
// headers that repeat the directory's entries (needing no newer version), the directory right after
// them, its end record (ZIP64 where needed) ending the file, no comments, no flags but UTF-8 names, each
// name once.
#pragma once

#include <string>

namespace zemb {

// "" when the file at `path` is laid out so; else what is wrong.
std::string check_zip_layout(const std::string& path);

}  // namespace zemb

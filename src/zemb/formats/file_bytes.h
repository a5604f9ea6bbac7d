// Whole files read into memory, for loaders that parse with bounds checks.
#pragma once

#include <cstddef>
#include <string>

#include "core/bulk_memory.h"
#include "zemb/error_codes.h"

namespace zemb {

// Why a file could not be read: the error code and the cause, worded without the path
// ("cannot open: No such file or directory", "not a regular file"), so each reader frames it its way.
struct ReadFault {
    Zemb::ErrorCode code = Zemb::Error_None;
    std::string cause;
    explicit operator bool() const { return code != Zemb::Error_None; }
};

// The bytes of the regular file at `path`, at most `max_bytes` of them. A FIFO, a device or a directory
// is refused at once: the file is opened without waiting for a writer, and checked before it is read.
ReadFault read_regular_file(const char* path, std::size_t max_bytes, Block& bytes);

// The same for the file loaders, with the error set for `op` when the path is missing, the file is not
// a regular file, unreadable or larger than any resource the library could load from it.
bool read_file(const char* op, const char* path, Block& bytes);

}  // namespace zemb

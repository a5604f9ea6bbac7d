// Whole files read into memory, for loaders that parse with bounds checks.
#pragma once

#include "core/bulk_memory.h"

namespace zemb {

// The bytes of the regular file at `path`; false with the error set for `op` when it is missing, not
// a regular file, unreadable or larger than any resource the library could load from it.
bool read_file(const char* op, const char* path, Block& bytes);

}  // namespace zemb

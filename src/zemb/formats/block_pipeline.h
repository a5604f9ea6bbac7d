// Writing a file body that costs as much to encode as to write.
#pragma once

#include <cstddef>
#include <functional>

#include "formats/atomic_file.h"

namespace zemb {

// Makes `count` blocks and writes them to `file` in order. `make(index, out)` fills a buffer of
// `capacity` bytes and returns how many bytes it filled. Blocks are made on a helper thread while the
// calling thread writes those made before, so the encoding (reading the source from memory) overlaps the
// kernel's copy into the page cache instead of adding to it. `make` touches no Python object and no
// state of the caller's besides its own buffers.
void write_blocks(AtomicFile& file, std::size_t count, std::size_t capacity,
                  const std::function<std::size_t(std::size_t index, char* out)>& make);

}  // namespace zemb

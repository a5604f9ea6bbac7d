// PNG files through libpng: 8-bit grey and colour images, 16-bit grey depth pictures.
#pragma once

#include "core/bulk_memory.h"

namespace zemb {

// Rows top to bottom without gaps. `channels` is 1 (grey) or 3 (colour, in BGR order when `bgr`);
// 16-bit samples are in host byte order.
struct PngPixels {
    const void* data;
    int width;
    int height;
    int channels;
    int bit_depth;  // 8 or 16
    bool bgr;
};

// Writes the whole file or nothing; false with the error set for `op`.
bool write_png(const char* op, const char* path, const PngPixels& pixels);

// A decoded file: 8-bit grey for a grey file, 8-bit BGR for a colour one, holding the values stored in
// the file (no gamma or colour transform). Palettes and grey of 1, 2 or 4 bits are expanded to bytes,
// alpha is dropped; 16-bit files are refused, since narrowing them would change their values.
struct DecodedPng {
    Zemb::Size size;
    bool colour = false;
    Block pixels;
};

// False with the error set for `op` when the file is missing, not a PNG, 16-bit, truncated or corrupt.
bool read_png(const char* op, const char* path, DecodedPng& image);

}  // namespace zemb

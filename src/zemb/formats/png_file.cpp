#include "formats/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "formats/atomic_file.h"
#include "formats/file_bytes.h"
#include "formats/message_text.h"

namespace zemb {
namespace {

// libpng reports errors through these and leaves by longjmp: they keep only plain data.
struct ErrorText {
    char text[200];
};

struct WriteContext {
    AtomicFile* file;
    ErrorText message;
};

struct ReadContext {
    const unsigned char* data;
    std::size_t size;
    std::size_t at;
    ErrorText message;
};

void write_bytes(png_structp png, png_bytep data, std::size_t size) {
    static_cast<WriteContext*>(png_get_io_ptr(png))->file->write(data, size);
}

void read_bytes(png_structp png, png_bytep out, std::size_t size) {
    auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
    if (size > context->size - context->at) png_error(png, "the file ends early");
    std::memcpy(out, context->data + context->at, size);
    context->at += size;
}

void flush_nothing(png_structp) {}

void on_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// zlib never expands data by more than this factor, so a file that claims more pixels than its size can
// hold is refused before any memory is set aside for them.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Memory for the decoded pixels of `image.size`; false with the error set for `op` when the size is not
// one the library accepts, more than a file of `file_bytes` can hold, or there is no memory.
bool allocate_pixels(const char* op, const std::string& name, std::size_t file_bytes, std::size_t channels,
                     DecodedPng& image) {
    std::string fault;
    const std::size_t size = bulk_bytes(image.size, channels, fault);
    if (size != 0 && size / kMaxInflateRatio > file_bytes)
        fault = "truncated: too small for its " + std::to_string(image.size.width) + "x" +
                std::to_string(image.size.height) + " pixels";
    if (!fault.empty()) return fail(Zemb::Error_BadFormat, op, name + ": " + fault);
    image.pixels = Block::allocate(size, false);
    if (image.pixels.empty()) return fail(Zemb::Error_OutOfMemory, op, "no memory for the pixels of " + name);
    return true;
}

}  // namespace

bool write_png(const char* op, const char* path, const PngPixels& pixels) {
    AtomicFile file;
    if (!file.open(op, path)) return false;
    WriteContext context{&file, {""}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context.message, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return fail(Zemb::Error_OutOfMemory, op, "no memory for the PNG encoder");
    }
    // Only plain values live between here and the last libpng call: leaving by longjmp skips no
    // destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail(Zemb::Error_File, op, "cannot write " + quoted_path(path) + ": " + context.message.text);
    }
    png_set_write_fn(png, &context, write_bytes, flush_nothing);
    png_set_IHDR(png, info, png_uint_32(pixels.width), png_uint_32(pixels.height), pixels.bit_depth,
                 pixels.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Captures are large and saved often: favour speed over the last few percent of size.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    if (pixels.bgr) png_set_bgr(png);
    if (pixels.bit_depth == 16 && kLittleEndian) png_set_swap(png);
    const std::size_t row_bytes = std::size_t(pixels.width) * pixels.channels * (pixels.bit_depth / 8);
    const auto* rows = static_cast<const unsigned char*>(pixels.data);
    for (int y = 0; y < pixels.height; ++y) png_write_row(png, rows + std::size_t(y) * row_bytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file.commit(op);
}

bool read_png(const char* op, const char* path, DecodedPng& image) {
    Block bytes;
    if (!read_file(op, path, bytes)) return false;
    const std::string name = quoted_path(path);
    const auto* data = static_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 8 || png_sig_cmp(data, 0, 8) != 0)
        return fail(Zemb::Error_BadFormat, op, name + " is not a readable PNG: no PNG signature");
    ReadContext context{data, bytes.size(), 0, ""};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context.message, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return fail(Zemb::Error_OutOfMemory, op, "no memory for the PNG decoder");
    }
    // As for writing: nothing between here and the last libpng call needs a destructor to run.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail(Zemb::Error_BadFormat, op, name + " is not a readable PNG: " + context.message.text);
    }
    png_set_read_fn(png, &context, read_bytes);
    png_read_info(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int colour_type = png_get_color_type(png, info);
    image.size = Zemb::Size(int(png_get_image_width(png, info)), int(png_get_image_height(png, info)));
    if (depth == 16) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail(Zemb::Error_NotSupported, op,
                    name + " has 16-bit samples: images hold 8 bits per sample, and narrowing would change "
                           "the stored values (convert the file to 8 bits first)");
    }
    // The stored values, as they are: no gamma, colour-space or alpha arithmetic. Palettes and grey of
    // fewer bits are expanded to bytes; alpha (and a palette's transparency) is dropped, as readers do
    // when they convert to RGB or grey.
    image.colour = (colour_type & PNG_COLOR_MASK_COLOR) != 0;
    if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_alpha(png);
    if (image.colour) png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t channels = image.colour ? 3 : 1;
    if (png_get_rowbytes(png, info) != std::size_t(image.size.width) * channels)
        png_error(png, "unexpected row layout");
    if (!allocate_pixels(op, name, bytes.size(), channels, image)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Row by row into the final rows: an interlaced file fills them in over its passes.
    auto* pixels = static_cast<unsigned char*>(image.pixels.data());
    const std::size_t row_bytes = std::size_t(image.size.width) * channels;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < image.size.height; ++y) png_read_row(png, pixels + std::size_t(y) * row_bytes, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace zemb

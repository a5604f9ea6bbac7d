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
struct WriteContext {
    AtomicFile* file;
    char message[200];
};

void write_bytes(png_structp png, png_bytep data, std::size_t size) {
    static_cast<WriteContext*>(png_get_io_ptr(png))->file->write(data, size);
}

void flush_nothing(png_structp) {}

void on_error(png_structp png, png_const_charp message) {
    auto* context = static_cast<WriteContext*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// zlib never expands data by more than this factor, so a file that claims more pixels than its size can
// hold is refused before any memory is set aside for them.
constexpr std::uint64_t kMaxInflateRatio = 1032;

}  // namespace

bool write_png(const char* op, const char* path, const PngPixels& pixels) {
    AtomicFile file;
    if (!file.open(op, path)) return false;
    WriteContext context{&file, ""};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return fail(Zemb::Error_OutOfMemory, op, "no memory for the PNG encoder");
    }
    // Only plain values live between here and the last libpng call: leaving by longjmp skips no
    // destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail(Zemb::Error_File, op, "cannot write " + quoted_path(path) + ": " + context.message);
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
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return fail(Zemb::Error_BadFormat, op, name + " is not a readable PNG: " + png.message);
    image.colour = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
    png.format = image.colour ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
    // Deeper samples are plain values to scale, not linear light to re-encode.
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    image.size = Zemb::Size(int(png.width), int(png.height));
    const int channels = image.colour ? 3 : 1;
    std::string fault;
    const std::size_t size = bulk_bytes(image.size, std::size_t(channels), fault);
    if (size != 0 && size / kMaxInflateRatio > bytes.size())
        fault = "truncated: too small for its " + std::to_string(png.width) + "x" + std::to_string(png.height) + " pixels";
    if (!fault.empty()) {
        png_image_free(&png);
        return fail(Zemb::Error_BadFormat, op, name + ": " + fault);
    }
    image.pixels = Block::allocate(size, false);
    if (image.pixels.empty()) {
        png_image_free(&png);
        return fail(Zemb::Error_OutOfMemory, op, "no memory for the pixels of " + name);
    }
    const png_color black{0, 0, 0};
    // finish_read releases libpng's state on success and on failure.
    if (!png_image_finish_read(&png, &black, image.pixels.data(), 0, nullptr))
        return fail(Zemb::Error_BadFormat, op, name + " is corrupt: " + png.message);
    return true;
}

}  // namespace zemb

#include "tools/markers/grey_image.h"

namespace zemb {

bool grey_image(const char* op, Zemb::HandleValue handle, GreyImage& grey) {
    std::shared_ptr<ImageData> image = image_store().find(op, handle);
    if (!image) return false;
    grey.width = image->size.width;
    grey.height = image->size.height;
    grey.source = image;
    if (image->type == Zemb::ImageType::Mono8) {
        grey.pixels = image->data();
        return true;
    }
    const std::size_t count = std::size_t(grey.width) * grey.height;
    grey.converted.resize(count);
    grey_from_colour(image->data(), count, grey.converted.data());
    grey.pixels = grey.converted.data();
    return true;
}

// Compiled for AVX2 as well, chosen when the library loads: reading every third byte vectorises only
// with its byte shuffles; the baseline's loop is one pixel at a time.
__attribute__((target_clones("avx2", "default"))) void grey_from_colour(const std::uint8_t* rgb, std::size_t count,
                                                                          std::uint8_t* grey) {
    for (std::size_t i = 0; i < count; ++i)
        grey[i] = std::uint8_t((unsigned(rgb[3 * i]) + rgb[3 * i + 1] + rgb[3 * i + 2] + 1) / 3);
}

GreyImage grey_image(const std::uint8_t* pixels, int width, int height) {
    GreyImage grey;
    grey.width = width;
    grey.height = height;
    grey.pixels = pixels;
    return grey;
}

}  // namespace zemb

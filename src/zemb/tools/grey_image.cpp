/*
 * Presents an image as grey levels: Mono8 and raw pixels are pointed at in place, other image
 * types are averaged into the view's own buffer.
 */
#include "tools/grey_image.h"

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
    // Colour: the mean of the three channels, whichever order they are in.
    const std::size_t count = std::size_t(grey.width) * grey.height;
    grey.converted.resize(count);
    const unsigned char* rgb = image->data();
    // Adding 1 before dividing by 3 rounds to nearest: 10, 10 and 12 give 33 / 3 = 11.
    for (std::size_t i = 0; i < count; ++i)
        grey.converted[i] = std::uint8_t((unsigned(rgb[3 * i]) + rgb[3 * i + 1] + rgb[3 * i + 2] + 1) / 3);
    grey.pixels = grey.converted.data();
    return true;
}

// Nothing is copied, so `pixels` must outlive the view.
GreyImage grey_image(const std::uint8_t* pixels, int width, int height) {
    GreyImage grey;
    grey.width = width;
    grey.height = height;
    grey.pixels = pixels;
    return grey;
}

}  // namespace zemb

// Images to and from PNG files.
#include "formats/png_file.h"
#include "images/image_data.h"

namespace Zemb {

Image Image::CreateFromFile(const char* path) {
    zemb::DecodedPng png;
    if (!zemb::read_png("Image::CreateFromFile", path, png)) return Image();
    return zemb::publish(std::make_shared<zemb::ImageData>(zemb::ImageData{
        png.colour ? ImageType::BGR8 : ImageType::Mono8, png.size, std::move(png.pixels), zemb::Owner::Caller}));
}

bool Image::SaveImage(const char* path) const {
    const char* op = "Image::SaveImage";
    std::shared_ptr<zemb::ImageData> image = zemb::image_store().find(op, *this);
    if (!image) return false;
    const bool grey = image->type == ImageType::Mono8;
    const zemb::PngPixels pixels{image->data(), image->size.width, image->size.height, grey ? 1 : 3, 8,
                                 image->type == ImageType::BGR8};
    if (!zemb::write_png(op, path, pixels)) return false;
    zemb::succeed();
    return true;
}

}  // namespace Zemb

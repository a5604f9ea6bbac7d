// Images to and from PNG files.
#include "core/errors.h"
#include "formats/file_names.h"
#include "formats/message_text.h"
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
    // PNG is the one format written: a name promising another would get PNG bytes under a false name.
    if (path && *path && zemb::extension_of(path) != "png")
        return zemb::fail(Zemb::Error_NotSupported, op, zemb::quoted_path(path) + ": images are saved as PNG only (.png)");
    const bool grey = image->type == ImageType::Mono8;
    const zemb::PngPixels pixels{image->data(), image->size.width, image->size.height, grey ? 1 : 3, 8,
                                 image->type == ImageType::BGR8};
    if (!zemb::write_png(op, path, pixels)) return false;
    zemb::succeed();
    return true;
}

}  // namespace Zemb

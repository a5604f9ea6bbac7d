// Images: creation over the library's or the caller's memory, clones, queries, release.
#include "images/image_data.h"

namespace Zemb {

using zemb::ImageData;
using zemb::image_store;

// The caller's buffer is used in place only when data is given and own_memory is false. Otherwise
// make_image allocates the pixels and copies data into them, or zeroes them when data is null.
Image Image::Create(ImageType::Enum type, Size size, unsigned char* data, bool own_memory) {
    const char* op = "Image::Create";
    if (!data || own_memory) {
        std::shared_ptr<ImageData> image = zemb::make_image(op, type, size, zemb::Owner::Caller, data);
        return image ? zemb::publish(std::move(image)) : Image();
    }
    // A borrowed buffer must span at least this many bytes and stay alive as long as the image
    // uses it.
    const std::size_t bytes = zemb::image_bytes(op, type, size);
    if (bytes == 0) return Image();
    return zemb::publish(std::make_shared<ImageData>(
        ImageData{type, size, zemb::Block::borrow(data, bytes), zemb::Owner::Caller}));
}

// The handle leaves the store first; the returned pointer keeps the image alive long enough to
// mark its pixels for recycling before this reference is dropped.
void Image::Destroy(Image image, bool no_reuse) {
    std::shared_ptr<ImageData> released = image_store().release("Image::Destroy", image);
    if (!released) return;
    if (!no_reuse) released->pixels.recycle_when_released();
    zemb::succeed();
}

// The copy gets memory of its own and belongs to the caller, even when the source borrows its
// pixels or has another owner. Holding source as a shared pointer keeps its pixels in place during
// the copy.
Image Image::Clone() const {
    const char* op = "Image::Clone";
    std::shared_ptr<ImageData> source = image_store().find(op, *this);
    if (!source) return Image();
    std::shared_ptr<ImageData> copy = zemb::make_image(op, source->type, source->size, zemb::Owner::Caller, source->data());
    return copy ? zemb::publish(std::move(copy)) : Image();
}

bool Image::IsValid() const { return image_store().contains(*this); }

Size Image::GetSize() const {
    return image_store().read("Image::GetSize", *this, Size(), [](const ImageData& image) { return image.size; });
}

ImageType::Enum Image::GetType() const {
    return image_store().read("Image::GetType", *this, ImageType::None,
                              [](const ImageData& image) { return image.type; });
}

// The raw pointer holds no reference, so it does not keep library-allocated pixels alive after the
// image is destroyed.
unsigned char* Image::GetDataPtr() const {
    return image_store().read("Image::GetDataPtr", *this, static_cast<unsigned char*>(nullptr),
                              [](const ImageData& image) { return image.data(); });
}

}  // namespace Zemb

/*
 * Sizes, allocates and registers images for the public Image methods. make_image asks image_bytes
 * for the size and fills a new block, and publish then puts the result in the store and turns it
 * into a handle. Until publish runs, an image is held only by its shared pointer, so a failure
 * before that leaves nothing in the table.
 */
#include "images/image_data.h"

#include <cstring>
#include <string>

#include "core/lifecycle.h"

namespace zemb {
namespace {
void release_all_images() { image_store().clear(); }
ShutdownStep release_images_on_shutdown(&release_all_images);
}  // namespace

ResourceStore<ImageData>& image_store() {
    static ResourceStore<ImageData>& store = lasting_store<ImageData>("image");
    return store;
}

std::size_t image_bytes(const char* op, Zemb::ImageType::Enum type, Zemb::Size size) {
    // A pixel size of 0 marks a type that cannot be stored.
    const std::uint64_t pixel_size = Zemb::ImageType::GetPixelSize(type);
    if (pixel_size == 0) {
        fail(Zemb::Error_InvalidArgument, op, "unsupported image type " + std::to_string(unsigned(type)));
        return 0;
    }
    return bulk_bytes(op, size, pixel_size);
}

std::shared_ptr<ImageData> make_image(const char* op, Zemb::ImageType::Enum type, Zemb::Size size, Owner owner,
                                      const unsigned char* copy_from) {
    const std::size_t bytes = image_bytes(op, type, size);
    // image_bytes has already set the error, so this path adds none.
    if (bytes == 0) return nullptr;
    // Zeroing is requested only when no source will overwrite the whole block.
    Block pixels = Block::allocate(bytes, copy_from == nullptr);
    if (pixels.empty()) {
        fail(Zemb::Error_OutOfMemory, op, "no memory for " + std::to_string(bytes) + " bytes of pixels");
        return nullptr;
    }
    if (copy_from) std::memcpy(pixels.data(), copy_from, bytes);
    return std::make_shared<ImageData>(ImageData{type, size, std::move(pixels), owner});
}

Zemb::Image publish(std::shared_ptr<ImageData> image) {
    const Zemb::Image handle = handle_of<Zemb::Image>(image_store().create(std::move(image)));
    succeed();
    return handle;
}

}  // namespace zemb

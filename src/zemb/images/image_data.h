// The library side of an image, and the table of every image a handle can name.
#pragma once

#include <memory>

#include "core/bulk_memory.h"
#include "core/resource_store.h"
#include "zemb/image.h"

namespace zemb {

// Type and size never change: a camera's frame image is allocated once for its full sensor size.
struct ImageData {
    Zemb::ImageType::Enum type = Zemb::ImageType::None;
    Zemb::Size size;
    Block pixels;
    Owner owner = Owner::Caller;

    unsigned char* data() const { return static_cast<unsigned char*>(pixels.data()); }
    std::size_t bytes() const { return pixels.size(); }
};

ResourceStore<ImageData>& image_store();

// Pixel bytes of an image of `type` and `size`; 0 with the error set for `op` on an unknown type or a
// bad size.
std::size_t image_bytes(const char* op, Zemb::ImageType::Enum type, Zemb::Size size);

// A new image over memory of the library's own, holding a copy of `copy_from` (image_bytes of them) or
// zeroed when it is null; null with the error set for `op`.
std::shared_ptr<ImageData> make_image(const char* op, Zemb::ImageType::Enum type, Zemb::Size size,
                                      Owner owner = Owner::Caller, const unsigned char* copy_from = nullptr);

// Registers a caller's new image and clears the last error: the handle that Create, CreateFromFile and
// Clone return.
Zemb::Image publish(std::shared_ptr<ImageData> image);

}  // namespace zemb

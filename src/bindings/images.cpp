// Images: module functions, the Image class and its buffer export.
#include <algorithm>
#include <cstdint>

#include "bindings/buffer_export.h"
#include "bindings/registration.h"
#include "module/conventions.h"
#include "module/exported_views.h"
#include "zemb/image.h"

namespace pyzemb {

namespace {

using Zemb::Image;
using Zemb::ImageType;

// Bytes of one pixel of a colour or unknown image type. RGB8 and BGR8 pixels are three bytes whatever
// the type's number says; for a type this module does not know, the library's own pixel size is the
// only sound layout.
py::ssize_t bytes_per_pixel(ImageType::Enum type) {
    if (type == ImageType::RGB8 || type == ImageType::BGR8) return 3;
    const std::uint64_t bytes = ImageType::GetPixelSize(type);
    return static_cast<py::ssize_t>(std::min<std::uint64_t>(bytes, PY_SSIZE_T_MAX));
}

// Mono8 as (h, w); colour and unknown types as (h, w, bytes per pixel). An image with no pixels or no
// known layout is shown empty, without asking the library for its pixel address.
py::buffer_info image_buffer(const Image& image) {
    const Zemb::Size size = image.GetSize();
    const ImageType::Enum type = image.GetType();
    if (size.width <= 0 || size.height <= 0 || type == ImageType::None) return empty_buffer<unsigned char>();
    if (type == ImageType::Mono8) return pixel_buffer(image.GetDataPtr(), size);
    const py::ssize_t bytes = bytes_per_pixel(type);
    if (bytes == 0) return empty_buffer<unsigned char>();
    return pixel_buffer(image.GetDataPtr(), size, bytes);
}

// Both Python names destroy through here: refused while the image is viewed.
auto destroy_image(const char* operation) {
    return [operation](Image image, bool no_reuse) {
        destroy_unviewed(operation, "this image", Frees::Resource, resource_of(image),
                         [&] { Image::Destroy(image, no_reuse); });
    };
}

}  // namespace

void register_images(py::module_& m) {
    m.def("ImageTypeToString", &ImageType::ToString, released());
    m.def("ImageTypeGetPixelSize", &ImageType::GetPixelSize, released());
    // The library allocates the pixels: no data is passed, so it owns them.
    m.def(
        "ImageCreate", [](ImageType::Enum type, Zemb::Size size) { return Image::Create(type, size, nullptr, true); },
        released());
    m.def("ImageDestroy", destroy_image("ImageDestroy"), py::arg("img"), py::arg("no_reuse") = true, "Destroy the image",
          released());

    py::class_<Image> image(m, "Image", py::buffer_protocol());
    image
        .def(py::init<>(), released())
        .def_static("CreateFromFile", path_function(&Image::CreateFromFile), released())
        .def_static("Destroy", [](Image img) { destroy_image("Image.Destroy")(img, true); }, released())
        .def("IsValid", method(&Image::IsValid), released())
        .def("GetSize", method(&Image::GetSize), released())
        .def("SaveImage", path_method(&Image::SaveImage), released())
        .def("GetType", method(&Image::GetType), released())
        .def("Clone", method(&Image::Clone), released())
        .def_buffer(&image_buffer);
    count_views(image);
}

}  // namespace pyzemb

// --- texts of the type stub ----------------------------------------------------------------------------
// src/module/stub_texts.py reads these for the stub PyZemb.pyi: each callable registered here, every
// overload in the order registered, as "stub: Name(parameter names)" and the one line it is described by.
//
// stub: ImageTypeToString(type)
//     The name of an image type.
//
// stub: ImageTypeGetPixelSize(type)
//     Bytes per pixel of an image type.
//
// stub: ImageCreate(type, size)
//     A new image of that type and size whose pixels the library owns; release it with ImageDestroy.
//
// stub: ImageDestroy(img, no_reuse)
//     Destroy the image
//
// stub: Image.__init__()
//     A handle naming no image.
//
// stub: Image.CreateFromFile(filename)
//     A new image read from a PNG file; invalid on failure (see GetLastError).
//
// stub: Image.Destroy(img)
//     Release the image; BufferError while a view of it lives.
//
// stub: Image.IsValid()
//     Whether the handle names a live image.
//
// stub: Image.GetSize()
//     Width and height in pixels.
//
// stub: Image.SaveImage(filename)
//     Write the image as PNG; False on failure (see GetLastError).
//
// stub: Image.GetType()
//     The pixel type.
//
// stub: Image.Clone()
//     A new image with a copy of the pixels, owned by the caller.

// Images and the per-pixel maps of a capture, as scripted.
#include "answers.h"
#include "zemb/image.h"

namespace Zemb {

namespace {

// The cast puts a plain unsigned number into the log, so a test compares types by value and not by
// name.
fake::json image_type(ImageType::Enum type) { return static_cast<std::uint32_t>(type); }

}  // namespace

// The empty fallback keeps an unscripted call from returning null; a script whose "result" is null
// still makes it return a null pointer.
const char* ImageType::ToString(Enum type) {
    fake::record_locked_call("ImageType::ToString", fake::json::array({image_type(type)}));
    return fake::text_result("ImageType::ToString", "");
}

std::uint64_t ImageType::GetPixelSize(Enum type) {
    fake::record_locked_call("ImageType::GetPixelSize", fake::json::array({image_type(type)}));
    return fake::result<std::uint64_t>("ImageType::GetPixelSize", 0);
}

// The record holds only the address of the pixels, and `own_memory` is just logged: nothing here
// frees `data` or ties it to the returned handle.
Image Image::Create(ImageType::Enum type, Size size, unsigned char* data, bool own_memory) {
    fake::record_locked_call("Image::Create",
                             fake::json::array({image_type(type), fake::record(size), fake::address(data), own_memory}));
    // The pixels given, as the library would read them: height x width x pixel size bytes.
    const std::uint64_t pixel = type == ImageType::Mono8 ? 1 : (type == ImageType::RGB8 || type == ImageType::BGR8) ? 3 : 0;
    // The copy has its own key, apart from the operation name, and a 4 x 3 RGB8 image stores 4 * 3
    // * 3 = 36 bytes. A type outside the three listed has pixel size 0 and stores an empty block.
    // The sign checks must come before the casts, since a negative dimension would turn into a
    // huge size. A call that fails them leaves the block of an earlier call in place.
    if (data && size.width > 0 && size.height > 0)
        fake::keep_block("Image::Create pixels", data, std::size_t(size.width) * std::size_t(size.height) * pixel);
    return fake::handle_result<Image>("Image::Create");
}

Image Image::CreateFromFile(const char* path) {
    fake::record_locked_call("Image::CreateFromFile", fake::json::array({fake::text(path)}));
    return fake::handle_result<Image>("Image::CreateFromFile");
}

// Only logs the handle; later queries on it still answer whatever is scripted.
void Image::Destroy(Image image, bool no_reuse) {
    fake::record_locked_call("Image::Destroy", fake::json::array({fake::handle(image), no_reuse}));
}

Image Image::Clone() const { return fake::handle_query<Image>("Image::Clone", *this); }
bool Image::IsValid() const { return fake::value_query("Image::IsValid", *this, false); }
Size Image::GetSize() const { return fake::size_query("Image::GetSize", *this); }

// The template argument is spelled out so that the script is read as a number; the cast back does
// not check that the number names an enumerator.
ImageType::Enum Image::GetType() const {
    return static_cast<ImageType::Enum>(fake::value_query<std::uint32_t>("Image::GetType", *this, ImageType::None));
}

// Answers the block stored under this operation's own name, so pixels passed to Create do not show
// up here. Scripting a different "data_bytes" refills the block with zeros and may move it, which
// ends the use of pointers handed out before.
unsigned char* Image::GetDataPtr() const { return fake::data_query<unsigned char>("Image::GetDataPtr", *this); }

bool Image::SaveImage(const char* path) const {
    fake::record_locked_call("Image::SaveImage", fake::json::array({fake::handle(*this), fake::text(path)}));
    return fake::result<bool>("Image::SaveImage", false);
}

bool DepthMap::IsValid() { return fake::value_query("DepthMap::IsValid", *this, false); }
Size DepthMap::GetSize() { return fake::size_query("DepthMap::GetSize", *this); }
// "data_bytes" counts bytes, not elements: a 2 x 2 map of doubles needs 32. It is scripted apart
// from the result of GetSize, so a test has to keep the two in step.
double* DepthMap::GetDataPtr() { return fake::data_query<double>("DepthMap::GetDataPtr", *this); }

bool DepthMap::SaveDepthMap(const char* path, bool scaled) {
    fake::record_locked_call("DepthMap::SaveDepthMap", fake::json::array({fake::handle(*this), fake::text(path), scaled}));
    return fake::result<bool>("DepthMap::SaveDepthMap", false);
}

bool ConfidenceMap::IsValid() { return fake::value_query("ConfidenceMap::IsValid", *this, false); }
Size ConfidenceMap::GetSize() { return fake::size_query("ConfidenceMap::GetSize", *this); }
double* ConfidenceMap::GetDataPtr() { return fake::data_query<double>("ConfidenceMap::GetDataPtr", *this); }

bool CorrespondMap::IsValid() { return fake::value_query("CorrespondMap::IsValid", *this, false); }
Size CorrespondMap::GetSize() { return fake::size_query("CorrespondMap::GetSize", *this); }
double* CorrespondMap::GetDataPtr() { return fake::data_query<double>("CorrespondMap::GetDataPtr", *this); }

}  // namespace Zemb

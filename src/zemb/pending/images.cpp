// Image and map operations this build does not provide yet.
#include "core/errors.h"
#include "zemb/point_map.h"

namespace Zemb {

// images/image.cpp defines the same function, and a program may hold only one definition, so a
// build links either that file or these stubs. The buffer is neither read nor kept here, so it
// stays with the caller whatever the flag says.
Image Image::Create(ImageType::Enum, Size, unsigned char*, bool) { return zemb::not_implemented<Image>("Image::Create"); }
// The working definition is in images/image_files.cpp, along with SaveImage, so replacing the
// Image stubs takes both files.
Image Image::CreateFromFile(const char*) { return zemb::not_implemented<Image>("Image::CreateFromFile"); }
// With no return value, the call to not_implemented is the only trace of the failure; the image is
// not released.
void Image::Destroy(Image, bool) { zemb::not_implemented("Image::Destroy"); }
Image Image::Clone() const { return zemb::not_implemented<Image>("Image::Clone"); }
// Reports through not_implemented even though it is a query, whereas the store-backed version
// simply asks whether the handle is present.
bool Image::IsValid() const { return zemb::not_implemented<bool>("Image::IsValid"); }
Size Image::GetSize() const { return zemb::not_implemented<Size>("Image::GetSize"); }
ImageType::Enum Image::GetType() const { return zemb::not_implemented<ImageType::Enum>("Image::GetType"); }
unsigned char* Image::GetDataPtr() const { return zemb::not_implemented<unsigned char*>("Image::GetDataPtr"); }
// The path is ignored, so no file is created or overwritten.
bool Image::SaveImage(const char*) const { return zemb::not_implemented<bool>("Image::SaveImage"); }

// The map queries from here on have their counterparts in maps/maps.cpp, which looks handles up in
// one store per kind.
bool DepthMap::IsValid() { return zemb::not_implemented<bool>("DepthMap::IsValid"); }
Size DepthMap::GetSize() { return zemb::not_implemented<Size>("DepthMap::GetSize"); }
double* DepthMap::GetDataPtr() { return zemb::not_implemented<double*>("DepthMap::GetDataPtr"); }
// Its counterpart is in maps/depth_picture.cpp, not with the other map methods, so both files must
// come in when these stubs go.
bool DepthMap::SaveDepthMap(const char*, bool) { return zemb::not_implemented<bool>("DepthMap::SaveDepthMap"); }
bool ConfidenceMap::IsValid() { return zemb::not_implemented<bool>("ConfidenceMap::IsValid"); }
Size ConfidenceMap::GetSize() { return zemb::not_implemented<Size>("ConfidenceMap::GetSize"); }
double* ConfidenceMap::GetDataPtr() { return zemb::not_implemented<double*>("ConfidenceMap::GetDataPtr"); }
bool CorrespondMap::IsValid() { return zemb::not_implemented<bool>("CorrespondMap::IsValid"); }
Size CorrespondMap::GetSize() { return zemb::not_implemented<Size>("CorrespondMap::GetSize"); }
double* CorrespondMap::GetDataPtr() { return zemb::not_implemented<double*>("CorrespondMap::GetDataPtr"); }

// The points are not read or adopted; the caller remains responsible for the array.
PointMap PointMap::Create(PointMapType::Enum, Size, double*, bool) {
    return zemb::not_implemented<PointMap>("PointMap::Create");
}
PointMap PointMap::CreateFromFile(const char*, Size, PointMapUnit::Enum) {
    return zemb::not_implemented<PointMap>("PointMap::CreateFromFile");
}
// Takes the handle by value and releases nothing.
void PointMap::Destroy(PointMap, bool) { zemb::not_implemented("PointMap::Destroy"); }
PointMap PointMap::Clone() const { return zemb::not_implemented<PointMap>("PointMap::Clone"); }
bool PointMap::IsValid() const { return zemb::not_implemented<bool>("PointMap::IsValid"); }
Size PointMap::GetSize() const { return zemb::not_implemented<Size>("PointMap::GetSize"); }
double* PointMap::GetPointDataPtr() { return zemb::not_implemented<double*>("PointMap::GetPointDataPtr"); }
double* PointMap::GetNormalDataPtr() { return zemb::not_implemented<double*>("PointMap::GetNormalDataPtr"); }
// Nothing is written, and the image passed for the last parameter is not looked at.
bool PointMap::Save(const char*, PointMapUnit::Enum, bool, const Image&) {
    return zemb::not_implemented<bool>("PointMap::Save");
}

}  // namespace Zemb

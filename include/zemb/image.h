// Images and the per-pixel maps of a capture.
#pragma once

#include "zemb/records.h"

namespace Zemb {

// A 2-D image: rows top to bottom without gaps, each pixel GetPixelSize(type) bytes.
class ZEMB_API Image : public HandleValue {
public:
    // With `data` null the library allocates zeroed pixel memory of its own. With `data` given and
    // `own_memory` true, the pixels are copied into memory of the library's own; with `own_memory` false the
    // image uses the caller's memory, which must outlive it and which the library never frees.
    static Image Create(ImageType::Enum type, Size size, unsigned char* data, bool own_memory);
    // PNG: a grey file loads as Mono8, a colour one as BGR8.
    static Image CreateFromFile(const char* path);
    // Releases the image. With `no_reuse` false the library may keep the pixel block to serve the next
    // image of the same byte size; with true the block is returned to the system at once. Either way the
    // handle, and every copy of it, is invalid afterwards.
    static void Destroy(Image image, bool no_reuse);
    Image Clone() const;
    // Never fails, so it leaves the last error as it was: test a returned handle, then read why it is
    // invalid (the same for every IsValid of the library's images and maps).
    bool IsValid() const;
    Size GetSize() const;
    ImageType::Enum GetType() const;
    unsigned char* GetDataPtr() const;
    // PNG: Mono8 as 8-bit grey, RGB8 and BGR8 as 8-bit colour.
    bool SaveImage(const char* path) const;
};
static_assert(sizeof(Image) == 8 && alignof(Image) == 4, "Image layout");

// One distance per pixel, in millimetres along the optical axis; 0 where nothing was measured.
class ZEMB_API DepthMap : public HandleValue {
public:
    bool IsValid();
    Size GetSize();
    double* GetDataPtr();
    // 16-bit grey PNG. With `scaled` false each pixel holds the depth in whole millimetres; with true the
    // measured depth range is stretched over 1..65535 for viewing (0 stays "no depth"). Unscaled depths
    // beyond 65535 mm saturate there.
    bool SaveDepthMap(const char* path, bool scaled);
};
static_assert(sizeof(DepthMap) == 8 && alignof(DepthMap) == 4, "DepthMap layout");

// One confidence per pixel, from 0 (nothing measured) to 1.
class ZEMB_API ConfidenceMap : public HandleValue {
public:
    bool IsValid();
    Size GetSize();
    double* GetDataPtr();
};
static_assert(sizeof(ConfidenceMap) == 8 && alignof(ConfidenceMap) == 4, "ConfidenceMap layout");

// For each left-camera pixel, the matching (x, y) in the right camera; NaN where none was found.
class ZEMB_API CorrespondMap : public HandleValue {
public:
    bool IsValid();
    Size GetSize();
    double* GetDataPtr();
};
static_assert(sizeof(CorrespondMap) == 8 && alignof(CorrespondMap) == 4, "CorrespondMap layout");

}  // namespace Zemb

// Organised point maps: one (x, y, z) per pixel, optionally one normal per pixel.
#pragma once

#include "zemb/image.h"

namespace Zemb {

class ZEMB_API PointMap : public HandleValue {
public:
    // With `data` null the library allocates the points (and, for PointsNormals, the normals), every
    // value NaN. With `data` given it holds w*h*3 doubles of points followed, for PointsNormals, by w*h*3
    // doubles of normals; `own_memory` true copies them, false uses the caller's memory, which must
    // outlive the map and which the library never frees.
    static PointMap Create(PointMapType::Enum type, Size size, double* data, bool own_memory);
    // PLY or PCD by extension, ascii or binary; the file must hold exactly size.width*size.height points
    // in `unit`. The map holds millimetres.
    static PointMap CreateFromFile(const char* path, Size size, PointMapUnit::Enum unit);
    // Releases the map; `no_reuse` as for Image::Destroy (with false its blocks may serve the next map).
    static void Destroy(PointMap map, bool no_reuse);
    PointMap Clone() const;
    bool IsValid() const;
    Size GetSize() const;
    double* GetPointDataPtr();
    // Null when the map has no normals.
    double* GetNormalDataPtr();
    // PLY or PCD by extension; binary or ascii by `binary`; coordinates in `unit`. With a valid image of
    // the same size each point carries its pixel's colour. Invalid points are written as NaN so the file
    // stays organised.
    bool Save(const char* path, PointMapUnit::Enum unit, bool binary, const Image& image);
};
static_assert(sizeof(PointMap) == 8 && alignof(PointMap) == 4, "PointMap layout");

}  // namespace Zemb

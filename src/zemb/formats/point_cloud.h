// Point maps to and from PLY and PCD files, chosen by extension.
#pragma once

#include <string>

#include "core/bulk_memory.h"
#include "formats/cloud_body.h"
#include "formats/cloud_view.h"
#include "zemb/image.h"

namespace zemb {

// Writes the whole file or nothing: PLY or PCD by the extension of `path` (any case), binary or ascii,
// coordinates in `unit`. False with the error set for `op`.
bool save_point_cloud(const char* op, const char* path, const CloudView& cloud, Zemb::PointMapUnit::Enum unit,
                      bool binary);

// A point-cloud file read in two steps: open() reads it and checks its header (so the caller learns
// whether it holds normals before setting memory aside), decode() fills the points.
class CloudFile {
public:
    // False with the error set for `op` when the file is missing, malformed, of an unknown extension,
    // records another width and height than `size` or holds another number of points, or the unit is
    // unknown. A file that records no organisation fits any size of as many points.
    bool open(const char* op, const char* path, Zemb::Size size, Zemb::PointMapUnit::Enum unit);
    bool has_normals() const { return body_.layout.has_normals; }
    // Points in millimetres (and normals when the file has them); false with the error set for `op`
    // when the body is malformed.
    bool decode(const char* op, double* points, double* normals) const;

private:
    std::string name_;  // "'path'", for messages
    Block bytes_;
    CloudBody body_;
    double to_mm_ = 1.0;
};

}  // namespace zemb

// Applying a rigid motion to a point map's values in place.
#pragma once

#include <cstddef>

#include "point_maps/point_map_data.h"

namespace zemb {

// Points become R p + t, normals R n; a point with a NaN coordinate becomes all NaN. `rotation9` is
// row-major.
void transform_point_map(PointMapData& map, const double* rotation9, const double* translation3);

}  // namespace zemb

// One lane of an Embree packet of 16 primary rays, set as the renderer casts them (the bench's bare cast
// includes this too, so that its packets are the renderer's).
#pragma once

#include <embree3/rtcore.h>

namespace zemb {

inline void set_ray_lane(RTCRayHit16& rays, int lane, float ox, float oy, float oz, float dx, float dy, float dz,
                         float tfar) {
    rays.ray.org_x[lane] = ox;
    rays.ray.org_y[lane] = oy;
    rays.ray.org_z[lane] = oz;
    rays.ray.dir_x[lane] = dx;
    rays.ray.dir_y[lane] = dy;
    rays.ray.dir_z[lane] = dz;
    rays.ray.tnear[lane] = 0;
    rays.ray.tfar[lane] = tfar;
    rays.ray.time[lane] = 0;
    rays.ray.mask[lane] = ~0u;
    rays.ray.id[lane] = unsigned(lane);
    rays.ray.flags[lane] = 0;
    rays.hit.geomID[lane] = RTC_INVALID_GEOMETRY_ID;
    rays.hit.instID[0][lane] = RTC_INVALID_GEOMETRY_ID;
}

}  // namespace zemb

// The scene's surfaces as one soup of triangles in the world: what a plain triangle ray caster (a
// benchmark's bare cast, a viewer) needs to see the shapes the renderer intersects exactly. Curved
// surfaces are cut into flats that lie within kFlatness of the true surface.
#pragma once

#include <cstdint>
#include <vector>

#include "world/scene/scene.h"

namespace zemb {

constexpr double kFlatness = 0.01;  // mm

struct SceneTriangles {
    std::vector<float> vertices;          // x, y, z per vertex, world, mm
    std::vector<std::uint32_t> triangles; // 3 vertex indices per triangle
};

SceneTriangles scene_triangles(const Scene& scene);

}  // namespace zemb

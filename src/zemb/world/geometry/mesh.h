// Triangle meshes read from STL, OBJ or PLY files (assimp), and the ray-tracing structure (Embree) that
// holds every mesh of a scene in world coordinates.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <Eigen/Core>

namespace zemb {

struct TriangleMesh {
    std::vector<Eigen::Vector3d> vertices;  // in the mesh's own frame, mm
    std::vector<Eigen::Vector3i> triangles;
};

// The triangles of every mesh in the file, vertices multiplied by `scale`; or the fault ("cannot open:
// No such file or directory", "not a regular file", "face 3 names vertex 7 of 6"). The file is read by
// the library's one regular-file reader, so a FIFO or a device is refused at once, and checked by
// decode_mesh (world/geometry/mesh_decode.h) before anything uses it.
std::variant<std::shared_ptr<const TriangleMesh>, std::string> load_mesh(const std::string& path, double scale);

struct Shape;

// One scene's meshes, placed in the world, for packets of 16 rays.
class MeshAccelerator {
public:
    // `shapes`: the scene's shapes; those with a mesh are added, each as one geometry.
    explicit MeshAccelerator(const std::vector<Shape>& shapes);
    ~MeshAccelerator();
    MeshAccelerator(const MeshAccelerator&) = delete;
    MeshAccelerator& operator=(const MeshAccelerator&) = delete;

    // The nearest hits of up to 16 rays from `origin` along `directions` (world; t in units of each
    // direction) closer than `t[i]`, for lanes with `active[i]`. Where a mesh is hit first, sets `shape[i]`
    // to its shape index, `t[i]` to the exact distance and `normal[i]` to the unit normal against the ray.
    void intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d* directions, const bool* active, double* t,
                   int* shape, Eigen::Vector3d* normal) const;

    // For up to 16 segments from `from[i]` to `to`, whether a mesh lies on them (lanes with `active[i]`).
    void occluded(const Eigen::Vector3d* from, const Eigen::Vector3d& to, const bool* active, bool* blocked) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zemb

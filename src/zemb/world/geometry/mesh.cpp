/*
 * Loads triangle meshes from files and traces rays against a scene's meshes sixteen at a time with
 * Embree. The constructor puts each mesh into world coordinates twice, in floats for Embree's
 * search and in doubles for exact distances. Nearest-hit queries let Embree pick the triangle and
 * then recompute the distance from the doubles, while shadow queries take Embree's answer as it
 * is. The world copies are made once, so a shape moved later needs a new accelerator.
 */
#include "world/geometry/mesh.h"

#include <cctype>
#include <cmath>

#include <embree3/rtcore.h>

#include "core/bulk_memory.h"
#include "formats/file_bytes.h"
#include "formats/file_names.h"
#include "world/geometry/mesh_decode.h"
#include "world/geometry/ray_packet.h"
#include "world/scene/scene.h"

namespace zemb {
namespace {

// Far beyond any mesh a scene renders at its speed (a million triangles as binary STL is 50 MB).
constexpr std::size_t kMaxMeshBytes = std::size_t(1) << 30;

}  // namespace

// Gives the mesh, or the reason for failure as a string. The extension is checked first, so an
// unsupported name costs no read.
std::variant<std::shared_ptr<const TriangleMesh>, std::string> load_mesh(const std::string& path, double scale) {
    const std::string extension = extension_of(path);
    if (extension != "stl" && extension != "obj" && extension != "ply")
        return std::string("a mesh file is .stl, .obj or .ply");
    Block bytes;
    if (const ReadFault fault = read_regular_file(path.c_str(), kMaxMeshBytes, bytes)) return fault.cause;
    return decode_mesh(bytes.data(), bytes.size(), extension, scale);
}

// The three vectors run in parallel and are indexed by Embree's geometry ID, so they must grow
// together.
struct MeshAccelerator::Impl {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    std::vector<int> shape_of;                             // per geometry
    std::vector<std::vector<Eigen::Vector3d>> vertices;    // per geometry, world
    // Points into the shapes' own meshes, which must outlive the accelerator.
    std::vector<const std::vector<Eigen::Vector3i>*> triangles;
};

MeshAccelerator::MeshAccelerator(const std::vector<Shape>& shapes) : impl_(new Impl) {
    // One build thread: the renderer's own threads do the tracing, and a scene is built once.
    impl_->device = rtcNewDevice("threads=1");
    impl_->scene = rtcNewScene(impl_->device);
    for (int s = 0; s < int(shapes.size()); ++s) {
        const Shape& shape = shapes[s];
        // Shapes without a mesh get no geometry, so the two numberings differ: for plane, mesh,
        // box, mesh, geometries 0 and 1 are shapes 1 and 3.
        if (!shape.mesh) continue;
        std::vector<Eigen::Vector3d> world;
        for (const auto& v : shape.mesh->vertices) world.push_back(shape.rotation * v + shape.origin);
        RTCGeometry geometry = rtcNewGeometry(impl_->device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* vertex = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                                   3 * sizeof(float), world.size()));
        for (std::size_t i = 0; i < world.size(); ++i)
            for (int c = 0; c < 3; ++c) vertex[i * 3 + c] = float(world[i][c]);
        auto* index = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                     3 * sizeof(unsigned), shape.mesh->triangles.size()));
        for (std::size_t i = 0; i < shape.mesh->triangles.size(); ++i)
            for (int c = 0; c < 3; ++c) index[i * 3 + c] = unsigned(shape.mesh->triangles[i][c]);
        rtcCommitGeometry(geometry);
        // The ID is the size of shape_of before this mesh is pushed, which is the index its
        // entries get below.
        rtcAttachGeometryByID(impl_->scene, geometry, unsigned(impl_->shape_of.size()));
        // The attached scene holds its own reference, so the geometry lives on with it.
        rtcReleaseGeometry(geometry);
        impl_->shape_of.push_back(s);
        impl_->vertices.push_back(std::move(world));
        impl_->triangles.push_back(&shape.mesh->triangles);
    }
    // Embree builds its search structure here, and rays may be traced only after it.
    rtcCommitScene(impl_->scene);
}

MeshAccelerator::~MeshAccelerator() {
    rtcReleaseScene(impl_->scene);
    rtcReleaseDevice(impl_->device);
}

// On entry t[i] is the nearest hit so far, in units of directions[i]. A lane's t, shape and normal
// change only where a mesh is nearer.
void MeshAccelerator::intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d* directions, const bool* active,
                                double* t, int* shape, Eigen::Vector3d* normal) const {
    RTCRayHit16 rays;
    // Embree's 16-wide calls load the mask with aligned vector reads.
    alignas(64) int valid[16];
    for (int i = 0; i < 16; ++i) {
        valid[i] = active[i] ? -1 : 0;
        // A little beyond the nearest primitive, as the exact distance is settled below in doubles.
        set_ray_lane(rays, i, float(origin.x()), float(origin.y()), float(origin.z()), float(directions[i].x()),
                     float(directions[i].y()), float(directions[i].z()),
                     std::isfinite(t[i]) ? float(t[i] * (1 + 1e-5)) : INFINITY);
    }
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcIntersect16(valid, impl_->scene, &context, &rays);
    for (int i = 0; i < 16; ++i) {
        if (!active[i] || rays.hit.geomID[i] == RTC_INVALID_GEOMETRY_ID) continue;
        const unsigned g = rays.hit.geomID[i];
        const Eigen::Vector3i& triangle = (*impl_->triangles[g])[rays.hit.primID[i]];
        const auto& v = impl_->vertices[g];
        // The exact distance to the triangle's plane, in doubles.
        Eigen::Vector3d n = (v[triangle[1]] - v[triangle[0]]).cross(v[triangle[2]] - v[triangle[0]]);
        const double along = n.dot(directions[i]);
        // The ray runs along the triangle's plane, or the triangle has no area; the division below
        // would have no finite result.
        if (along == 0) continue;
        // The normal need not be unit length here, as its length cancels in the quotient.
        const double exact = n.dot(v[triangle[0]] - origin) / along;
        // Drops hits found only thanks to the widened range: with t[i] = 2 Embree searches to
        // about 2.00002, and a hit at 2.00001 ends here. Written as a negation, it rejects NaN
        // too.
        if (!(exact > 0 && exact < t[i])) continue;
        t[i] = exact;
        shape[i] = impl_->shape_of[g];
        n.normalize();
        // Turned against the ray, so the winding of the file's triangles does not matter.
        normal[i] = along > 0 ? Eigen::Vector3d(-n) : n;
    }
}

void MeshAccelerator::occluded(const Eigen::Vector3d* from, const Eigen::Vector3d& to, const bool* active,
                               bool* blocked) const {
    RTCRay16 rays;
    // Embree's 16-wide calls load the mask with aligned vector reads.
    alignas(64) int valid[16];
    for (int i = 0; i < 16; ++i) {
        valid[i] = active[i] ? -1 : 0;
        // Left unnormalised, so that t runs from 0 at the start to 1 at `to`, and the limits below
        // are fractions of the segment's length.
        const Eigen::Vector3d d = to - from[i];
        rays.org_x[i] = float(from[i].x());
        rays.org_y[i] = float(from[i].y());
        rays.org_z[i] = float(from[i].z());
        rays.dir_x[i] = float(d.x());
        rays.dir_y[i] = float(d.y());
        rays.dir_z[i] = float(d.z());
        // Clear of the surface the segment starts on by far more than float rounding there.
        rays.tnear[i] = 1e-5f;
        // Stops short of `to`, so that a surface holding the end point does not block it.
        rays.tfar[i] = 1 - 1e-5f;
        rays.time[i] = 0;
        rays.mask[i] = ~0u;
        rays.id[i] = unsigned(i);
        rays.flags[i] = 0;
    }
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcOccluded16(valid, impl_->scene, &context, &rays);
    // Embree marks an occluded ray by setting its tfar to minus infinity. Inactive lanes are
    // written as not blocked.
    for (int i = 0; i < 16; ++i) blocked[i] = active[i] && rays.tfar[i] < 0;
}

}  // namespace zemb

// The shared world: solid shapes with their surfaces, and what is printed on them. Every device renders
// the same Scene in the world frame of system/device_model.h (millimetres, the work surface is z = 0,
// z up). A Scene never changes once built; a new scene replaces the current one whole (world/render/render.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "markers/marker_family.h"
#include "world/geometry/mesh.h"

namespace zemb {

// How a surface sends light back.
struct Surface {
    Eigen::Vector3d albedo{0.6, 0.6, 0.6};  // diffuse reflectance of red, green and blue, 0..1
    double specular = 0.0;                   // fraction reflected as a mirror lobe (0: matte)
    double shininess = 400.0;                // exponent of that lobe: larger is a smaller highlight
    double texture = 0.0;                    // relative amplitude of a faint printed texture, 0..1
};

// One coded marker as printed, in the coordinates of the face it is printed on (mm).
struct PrintedMarker {
    Eigen::Vector2d centre;
    double r0 = 0;          // dot radius
    double angle = 0;       // the marker's x axis, radians counter-clockwise from the face's x axis
    int code = 0;           // code number of the family
    std::uint32_t word = 0; // its code word: bit k dark = sector k
};

// A print on the face of a shape whose outward normal is the shape's local +z: coded markers and
// plain dark circles on a light ground.
struct Print {
    MarkerFamily family;
    std::vector<PrintedMarker> markers;
    std::vector<Eigen::Vector2d> circle_centres;
    double circle_radius = 0;
    // The grid the circles form, for the ground truth: rows x columns at `spacing` mm.
    int rows = 0, columns = 0;
    double spacing = 0;
    Eigen::Vector3d ink{0.04, 0.04, 0.04};  // albedo of the printed dark parts
};

enum class ShapeKind { Plane, Box, Cylinder, Sphere, Mesh };

// A shape in its own frame, placed by `pose` (a rigid transform of the shape's frame into the world):
//   Plane     the z = 0 plane, |x| <= size.x, |y| <= size.y (a size of 0 is unbounded that way); both sides
//   Box       |x| <= size.x, |y| <= size.y, |z| <= size.z: half extents
//   Cylinder  axis z, radius size.x, |z| <= size.z, capped
//   Sphere    centre 0, radius size.x
//   Mesh      the triangles of `mesh` (world/geometry/mesh.h), traced through Embree; no print
// The print, if any, lies on the face whose outward normal is local +z (plane: its z = 0 face; box: its
// top), in that face's x, y coordinates.
struct Shape {
    std::string name;
    ShapeKind kind = ShapeKind::Plane;
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    Eigen::Vector3d size = Eigen::Vector3d::Zero();
    Surface surface;
    std::shared_ptr<const Print> print;
    std::shared_ptr<const TriangleMesh> mesh;

    // Filled by Scene::add.
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();  // shape frame -> world
    Eigen::Vector3d origin = Eigen::Vector3d::Zero();
    Eigen::AlignedBox3d bounds;                               // in the world; unbounded planes are huge

    // The local z of the printed face.
    double printed_face_z() const { return kind == ShapeKind::Plane ? 0.0 : size.z(); }
};

class Scene {
public:
    // Adds a shape; its rotation, origin and bounds are derived from its pose and size.
    void add(Shape shape);

    const std::vector<Shape>& shapes() const { return shapes_; }

    // Builds the ray-tracing structure of the meshes once every shape is added.
    void finish();
    // Null when the scene has no meshes.
    const MeshAccelerator* meshes() const { return meshes_.get(); }

    // Where the scene came from, for messages: "<built-in>" or the file's path.
    std::string source = "<built-in>";

private:
    std::vector<Shape> shapes_;
    std::unique_ptr<MeshAccelerator> meshes_;
};

// The scene every device sees when no scene file replaces it.
std::shared_ptr<const Scene> builtin_scene();

}  // namespace zemb

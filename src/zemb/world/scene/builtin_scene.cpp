// The scene every built-in device sees: a work surface with a faint texture, four solids, a board of
// coded markers, a circle-grid calibration plate, and a dark and a shiny patch. Everything printed lies
// inside the X1 Mini's view (about 310 x 250 mm around the world origin at its catalogue pose), and so
// inside the X2 Pro's as well. docs/scene.md describes it.
#include <cmath>

#include <Eigen/Geometry>

#include "world/scene/scene.h"

namespace zemb {

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

Eigen::Matrix4d placed(double x, double y, double z, double about_z_deg = 0, double about_y_deg = 0) {
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.topLeftCorner<3, 3>() = (Eigen::AngleAxisd(about_z_deg * kDegree, Eigen::Vector3d::UnitZ()) *
                                  Eigen::AngleAxisd(about_y_deg * kDegree, Eigen::Vector3d::UnitY()))
                                     .toRotationMatrix();
    pose.topRightCorner<3, 1>() = Eigen::Vector3d(x, y, z);
    return pose;
}

Shape shape(const char* name, ShapeKind kind, const Eigen::Matrix4d& pose, const Eigen::Vector3d& size,
            double grey, double specular = 0, double texture = 0) {
    Shape s;
    s.name = name;
    s.kind = kind;
    s.pose = pose;
    s.size = size;
    s.surface.albedo = Eigen::Vector3d::Constant(grey);
    s.surface.specular = specular;
    s.surface.texture = texture;
    return s;
}

// 12 markers, codes 1 to 12, in 3 rows of 4 at 28 mm, dot radius 3 mm (ring out to 9 mm), each turned
// a little further than the last so that detectors meet every orientation.
std::shared_ptr<const Print> marker_print() {
    auto print = std::make_shared<Print>();
    int code = 1;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column, ++code) {
            PrintedMarker m;
            m.centre = Eigen::Vector2d((column - 1.5) * 28.0, (1 - row) * 28.0);
            m.r0 = 3.0;
            m.angle = code * 23.0 * kDegree;
            m.code = code;
            m.word = marker_code_word(print->family.sectors, code);
            print->markers.push_back(m);
        }
    return print;
}

// 7 x 5 dark circles of radius 3 mm at a spacing of 12 mm.
std::shared_ptr<const Print> circle_grid_print() {
    auto print = std::make_shared<Print>();
    print->rows = 5;
    print->columns = 7;
    print->spacing = 12.0;
    print->circle_radius = 3.0;
    for (int row = 0; row < print->rows; ++row)
        for (int column = 0; column < print->columns; ++column)
            print->circle_centres.emplace_back((column - 3) * 12.0, (2 - row) * 12.0);
    return print;
}

std::shared_ptr<const Scene> make_builtin() {
    auto scene = std::make_shared<Scene>();
    scene->add(shape("work surface", ShapeKind::Plane, placed(0, 0, 0), {600, 500, 0}, 0.55, 0, 0.04));

    Shape board = shape("marker board", ShapeKind::Box, placed(-80, 60, 0.5), {64, 48, 0.5}, 0.85);
    board.print = marker_print();
    scene->add(board);
    Shape plate = shape("calibration plate", ShapeKind::Box, placed(80, 60, 1.0), {45, 33, 1.0}, 0.85);
    plate.print = circle_grid_print();
    scene->add(plate);

    scene->add(shape("dark patch", ShapeKind::Plane, placed(-60, -22, 0.05), {25, 12, 0}, 0.03));
    scene->add(shape("shiny patch", ShapeKind::Plane, placed(60, -22, 0.05), {25, 12, 0}, 0.25, 0.6));

    scene->add(shape("box", ShapeKind::Box, placed(-115, -72, 15, 20), {25, 20, 15}, 0.5));
    scene->add(shape("cylinder", ShapeKind::Cylinder, placed(-45, -80, 20), {20, 20, 20}, 0.65));
    scene->add(shape("sphere", ShapeKind::Sphere, placed(25, -75, 25), {25, 25, 25}, 0.7));
    scene->add(shape("slanted part", ShapeKind::Box, placed(105, -72, 6, -25, 35), {24, 16, 18}, 0.6));
    scene->finish();
    return scene;
}

}  // namespace

std::shared_ptr<const Scene> builtin_scene() {
    static const std::shared_ptr<const Scene> scene = make_builtin();
    return scene;
}

}  // namespace zemb

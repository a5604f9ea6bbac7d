/*
 * Turns scene JSON into a Scene and makes it the current one. parse_scene hands each entry of
 * "objects" to object(), whose helpers read fields through Object and report bad input by throwing
 * Fault; parse_scene catches these and returns the message as the string alternative of its
 * result. load_scene adds file reading and error codes around that, and replaces the current scene
 * only once the whole text has parsed, so a failed load leaves the previous scene in place.
 * ensure_scene does the same for the file named by ZEMB_SCENE, under load_mutex, until it has once
 * succeeded.
 */
#include "world/scene/scene_json.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>

#include <Eigen/Geometry>

#include "core/errors.h"
#include "core/quoted.h"
#include "formats/strict_json.h"
#include "formats/text_file.h"
#include "world/geometry/mesh.h"
#include "world/scene/scene_state.h"

namespace zemb {

namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxObjects = 10000;
// 16 << 20 is 16,777,216 bytes (16 MiB), the limit load_scene gives to the file reader.
constexpr std::size_t kMaxFileBytes = 16 << 20;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

double number_in(Object& o, const char* key, double low, double high) {
    const double v = o.number(key);
    // The range test is negated rather than written as v < low || v > high, because both
    // comparisons are false for a NaN and it would then pass.
    if (!(v >= low && v <= high))
        throw Fault(o.path(key) + ": " + std::to_string(v) + " is outside " + std::to_string(low) + " to " +
                    std::to_string(high));
    return v;
}

// A list of `n` numbers, each in low..high.
Eigen::VectorXd numbers(Object& o, const char* key, std::size_t n, double low, double high) {
    // The same n as lower and upper limit asks for exactly n entries, which the loop over list[i]
    // relies on.
    const json& list = o.list(key, n, n);
    Eigen::VectorXd v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string where = o.path(key) + "[" + std::to_string(i) + "]";
        v[i] = Object::checked_number(list[i], where);
        if (!(v[i] >= low && v[i] <= high))
            throw Fault(where + ": " + std::to_string(v[i]) + " is outside " + std::to_string(low) + " to " +
                        std::to_string(high));
    }
    return v;
}

constexpr double kFar = 1e5;  // mm: no coordinate of a scene lies further out

// "pose": a 4 x 4 rigid transform, or "position" [x, y, z] with an optional "rotation_deg" [about x,
// about y, about z] applied in that order.
Eigen::Matrix4d pose(Object& o) {
    if (o.has("pose")) {
        if (o.has("position") || o.has("rotation_deg"))
            throw Fault(o.path("pose") + ": give either pose or position and rotation_deg, not both");
        return rigid_pose(o, "pose");
    }
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.topRightCorner<3, 1>() = numbers(o, "position", 3, -kFar, kFar);
    if (o.has("rotation_deg")) {
        const Eigen::VectorXd r = numbers(o, "rotation_deg", 3, -360, 360) * kDegree;
        // The rightmost factor acts first, so this product turns about x, then y, then z, all
        // about the fixed parent axes. With [90, 0, 90] the shape's +y goes to +z and stays there;
        // in the reverse order it would end at -x.
        pose.topLeftCorner<3, 3>() = (Eigen::AngleAxisd(r[2], Eigen::Vector3d::UnitZ()) *
                                      Eigen::AngleAxisd(r[1], Eigen::Vector3d::UnitY()) *
                                      Eigen::AngleAxisd(r[0], Eigen::Vector3d::UnitX()))
                                         .toRotationMatrix();
    }
    return pose;
}

// The surface comes in by value with the caller's defaults, and a field missing from the JSON
// keeps the value it came with. That is how a board stays at 0.85 when its "surface" sets only
// "specular".
Surface surface(const json& value, const std::string& where, Surface s) {
    Object o(value, where);
    if (o.has("albedo")) {
        const json& albedo = o.field("albedo");
        // An array gives red, green and blue separately; a single number such as 0.5 is spread to
        // (0.5, 0.5, 0.5).
        if (albedo.is_array()) {
            s.albedo = numbers(o, "albedo", 3, 0, 1);
        } else {
            const double grey = Object::checked_number(albedo, o.path("albedo"));
            if (!(grey >= 0 && grey <= 1)) throw Fault(o.path("albedo") + ": outside 0 to 1");
            s.albedo = Eigen::Vector3d::Constant(grey);
        }
    }
    if (o.has("specular")) s.specular = number_in(o, "specular", 0, 1);
    if (o.has("shininess")) s.shininess = number_in(o, "shininess", 1, 10000);
    if (o.has("texture")) s.texture = number_in(o, "texture", 0, 1);
    o.finish();
    return s;
}

// A board: "size" [width, height, thickness], its print on the top face.
void board(Object& o, Shape& shape) {
    shape.kind = ShapeKind::Box;
    // The JSON has full dimensions while a Box stores half extents: [128, 96, 1] becomes (64, 48,
    // 0.5). This must run before markers() or circles(), which check their prints against
    // shape.size.
    shape.size = numbers(o, "size", 3, 1e-3, kFar) / 2;
}

// Coordinates are measured from the middle of the face, so the absolute value covers both opposite
// edges. On a half width of 64, a print of radius 9 centred at x = 42 reaches 51 and fits; at x =
// 56 it reaches 65 and is refused. Touching the edge exactly is allowed.
void require_inside(const Shape& board, const std::string& where, const Eigen::Vector2d& at, double radius) {
    if (std::abs(at.x()) + radius > board.size.x() || std::abs(at.y()) + radius > board.size.y())
        throw Fault(where + ": does not fit on the board");
}

// The family is read before the markers because its sector count decides both the highest code
// accepted and the word each code gets.
std::shared_ptr<const Print> markers(Object& o, const Shape& shape) {
    auto print = std::make_shared<Print>();
    if (o.has("family")) {
        Object family(o.field("family"), o.path("family"));
        print->family.sectors = family.integer("sectors", kMinMarkerSectors, kMaxMarkerSectors);
        print->family.r1 = family.number("r1");
        print->family.r2 = family.number("r2");
        if (!print->family.valid()) throw Fault(o.path("family") + ": needs 1 < r1 < r2");
        family.finish();
    }
    const double r0 = number_in(o, "dot_radius", 0.01, 1000);
    const json& list = o.list("markers", 1, 1000);
    std::set<int> codes;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = o.path("markers") + "[" + std::to_string(i) + "]";
        Object m(list[i], where);
        PrintedMarker marker;
        marker.r0 = r0;
        marker.code = m.integer("code", 1, marker_code_count(print->family.sectors));
        // insert() returns false in .second when the code is already in the set. The set starts
        // empty on each call, so codes are unique per board.
        if (!codes.insert(marker.code).second) throw Fault(m.path("code") + ": code " + std::to_string(marker.code) + " is printed twice");
        marker.word = marker_code_word(print->family.sectors, marker.code);
        marker.centre = numbers(m, "position", 2, -kFar, kFar);
        marker.angle = m.has("angle_deg") ? number_in(m, "angle_deg", -360, 360) * kDegree : 0.0;
        m.finish();
        // r2 is a multiple of the dot radius, so a dot of 3 mm with r2 = 3 needs 9 mm of board
        // around its centre.
        require_inside(shape, where, marker.centre, r0 * print->family.r2);
        print->markers.push_back(marker);
    }
    return print;
}

std::shared_ptr<const Print> circles(Object& o, const Shape& shape) {
    auto print = std::make_shared<Print>();
    print->rows = o.integer("rows", 1, 100);
    print->columns = o.integer("columns", 1, 100);
    print->spacing = number_in(o, "spacing", 0.01, kFar);
    print->circle_radius = number_in(o, "radius", 0.005, kFar);
    // The diameter must be strictly smaller than the spacing: at 12 mm a radius of 6 is refused.
    if (!(print->circle_radius < print->spacing / 2)) throw Fault(o.path("radius") + ": circles would touch");
    // The grid is centred on the face, with row 0 at the largest y. Seven columns at 12 mm run
    // from -36 to 36; four run from -18 to 18, with no circle on the axis.
    for (int row = 0; row < print->rows; ++row)
        for (int column = 0; column < print->columns; ++column)
            print->circle_centres.emplace_back((column - (print->columns - 1) / 2.0) * print->spacing,
                                               ((print->rows - 1) / 2.0 - row) * print->spacing);
    // The first centre is a corner of a symmetric grid, so no other circle reaches further out and
    // one check covers them all. front() is valid because rows and columns are at least 1.
    require_inside(shape, o.path("rows"), print->circle_centres.front().cwiseAbs(), print->circle_radius);
    return print;
}

Shape object(const json& value, const std::string& where, const std::string& folder) {
    Object o(value, where);
    Shape s;
    const std::string kind = o.text("kind", 64);
    if (o.has("name")) s.name = o.text("name", 256);
    s.pose = pose(o);
    // Boards are white unless their surface says otherwise.
    if (kind == "marker_board" || kind == "circle_grid") s.surface.albedo = Eigen::Vector3d::Constant(0.85);
    if (o.has("surface")) s.surface = surface(o.field("surface"), o.path("surface"), s.surface);
    if (kind == "plane") {
        s.kind = ShapeKind::Plane;
        // Zero is accepted here, unlike for the solids, because a plane with a zero extent is
        // unbounded in that direction.
        const Eigen::VectorXd size = numbers(o, "size", 2, 0, kFar);
        s.size = Eigen::Vector3d(size[0] / 2, size[1] / 2, 0);
    } else if (kind == "box") {
        s.kind = ShapeKind::Box;
        s.size = numbers(o, "size", 3, 1e-3, kFar) / 2;
    } else if (kind == "cylinder") {
        s.kind = ShapeKind::Cylinder;
        const double radius = number_in(o, "radius", 1e-3, kFar);
        // A cylinder keeps its radius in x and y and half its height in z: radius 20 and height 40
        // give (20, 20, 20).
        s.size = Eigen::Vector3d(radius, radius, number_in(o, "height", 1e-3, kFar) / 2);
    } else if (kind == "sphere") {
        s.kind = ShapeKind::Sphere;
        s.size = Eigen::Vector3d::Constant(number_in(o, "radius", 1e-3, kFar));
    } else if (kind == "marker_board") {
        board(o, s);
        s.print = markers(o, s);
    } else if (kind == "circle_grid") {
        board(o, s);
        s.print = circles(o, s);
    } else if (kind == "mesh") {
        s.kind = ShapeKind::Mesh;
        const std::string file = o.text("file", 4096);
        const double scale = o.has("scale") ? number_in(o, "scale", 1e-6, 1e6) : 1.0;
        // A relative mesh path is taken from the scene file's folder by plain concatenation, so
        // `folder` must be empty or end in a slash: "cell/" and "parts/gear" give
        // "cell/parts/gear".
        const std::string path = !file.empty() && file[0] == '/' ? file : folder + file;
        auto mesh = load_mesh(path, scale);
        if (auto* fault = std::get_if<std::string>(&mesh)) throw Fault(o.path("file") + ": " + *fault);
        s.mesh = std::get<0>(std::move(mesh));
    } else {
        throw Fault(o.path("kind") + ": unknown kind " + quoted_text(kind) +
                    " (plane, box, cylinder, sphere, marker_board, circle_grid or mesh)");
    }
    o.finish();
    return s;
}

std::mutex load_mutex;
bool environment_read = false;  // guarded by load_mutex

}  // namespace

std::variant<std::shared_ptr<const Scene>, std::string> parse_scene(const std::string& json_text,
                                                                    const std::string& folder) {
    try {
        json root;
        if (auto fault = parse_json(json_text, root)) return *fault;
        Object top(root, "");
        top.integer("version", 1, 1);
        // The lower limit of 0 lets a scene without objects through.
        const json& list = top.list("objects", 0, kMaxObjects);
        auto scene = std::make_shared<Scene>();
        for (std::size_t i = 0; i < list.size(); ++i)
            scene->add(object(list[i], "objects[" + std::to_string(i) + "]", folder));
        top.finish();
        // Must follow the loop: finish() looks for meshes among the shapes already added, and
        // before them it would find none and leave meshes() null.
        scene->finish();
        return std::shared_ptr<const Scene>(std::move(scene));
    } catch (const Fault& fault) {
        return std::string(fault.what());
    } catch (const std::exception& e) {  // nothing may escape into the library's C interface
        return std::string("cannot be read: ") + e.what();
    }
}

// A null path selects the built-in scene. Otherwise the result is the reader's own error code, or
// Error_BadFormat when the text was read but does not describe a scene.
int load_scene(const char* op, const char* path) {
    if (!path) {
        set_current_scene(builtin_scene());
        succeed();
        return Zemb::Error_None;
    }
    const std::string source = "scene " + quoted_text(path, 4096);
    auto file = read_text_file(path, kMaxFileBytes);
    if (auto* error = std::get_if<1>(&file)) {
        fail(error->first, op, source + ": " + error->second);
        return error->first;
    }
    const std::string text = path;
    const std::size_t slash = text.rfind('/');
    // The folder keeps its trailing slash: "cells/a.json" gives "cells/". A path without a slash
    // gives an empty folder, so mesh files are then looked up from the working directory.
    auto parsed = parse_scene(std::get<0>(file), slash == std::string::npos ? "" : text.substr(0, slash + 1));
    if (auto* fault = std::get_if<std::string>(&parsed)) {
        fail(Zemb::Error_BadFormat, op, source + ": " + *fault);
        return Zemb::Error_BadFormat;
    }
    set_current_scene(std::get<0>(std::move(parsed)));
    succeed();
    return Zemb::Error_None;
}

// The lock is held during the load, so threads arriving together wait for one load instead of each
// starting their own. After a failure environment_read stays false and the next call tries again;
// an unset or empty variable counts as done and leaves the current scene alone.
bool ensure_scene(const char* op) {
    std::lock_guard<std::mutex> lock(load_mutex);
    if (environment_read) return true;
    const char* path = std::getenv("ZEMB_SCENE");
    if (path && *path && load_scene(op, path) != Zemb::Error_None) return false;
    environment_read = true;
    return true;
}

}  // namespace zemb

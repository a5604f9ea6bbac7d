// Objects of the scene moved between captures (zemb_virtual_set_object_pose): a robot cell's parts are
// picked up and put down without a new scene file. A Scene never changes once built, so the move makes
// a new one and makes it current; renders in flight keep the scene they started with.
#include <memory>
#include <mutex>
#include <string>

#include "core/errors.h"
#include "core/quoted.h"
#include "core/rigid.h"
#include "world/render/render.h"
#include "world/scene/scene.h"
#include "world/scene/scene_state.h"
#include "zemb/virtual/world.h"

extern "C" {

int zemb_virtual_set_object_pose(const char* name, const double pose[16]) {
    const char* op = "zemb_virtual_set_object_pose";
    if (!name || !pose) {
        zemb::fail(Zemb::Error_InvalidArgument, op, !name ? "no object name given" : "no pose given");
        return Zemb::Error_InvalidArgument;
    }
    Eigen::Matrix4d moved;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) moved(r, c) = pose[4 * r + c];
    if (!zemb::is_rigid(moved)) {
        zemb::fail(Zemb::Error_InvalidArgument, op,
                   "the pose is not a rigid transform (rotation not orthonormal with determinant +1, or last row "
                   "not 0 0 0 1)");
        return Zemb::Error_InvalidArgument;
    }
    // Two moves at once would each copy the same scene and the later would undo the earlier.
    static std::mutex moving;
    std::lock_guard<std::mutex> lock(moving);
    const std::shared_ptr<const zemb::Scene> current = zemb::current_scene();
    auto next = std::make_shared<zemb::Scene>();
    next->source = current->source;
    bool found = false;
    for (zemb::Shape shape : current->shapes()) {
        if (shape.name == name) {
            shape.pose = moved;
            found = true;
        }
        next->add(std::move(shape));
    }
    if (!found) {
        zemb::fail(Zemb::Error_NotFound, op,
                   "the scene " + current->source + " has no object named " + zemb::quoted_text(name, 64));
        return Zemb::Error_NotFound;
    }
    next->finish();
    zemb::set_current_scene(std::move(next));
    zemb::succeed();
    return 0;
}
}

#include "formats/strict_json.h"

#include <cstring>

#include <Eigen/Dense>

#include "core/rigid.h"

namespace zemb {

using json = nlohmann::json;

std::optional<std::string> parse_json(const std::string& text, json& root) {
    try {
        root = json::parse(text);
        return std::nullopt;
    } catch (const json::exception& e) {  // a syntax error, or a number too large for a double
        // "[json.exception.parse_error.101] parse error at line 2, ..." without its tag
        const char* message = std::strstr(e.what(), "] ");
        return std::string("not valid JSON: ") + (message ? message + 2 : e.what());
    }
}

const char* kind_of(const json& value) {
    return value.is_object() ? "an object" : value.is_array() ? "a list" : value.is_string() ? "a text"
         : value.is_boolean() ? "true/false" : value.is_null() ? "null" : "a number";
}

Eigen::Matrix4d rigid_pose(Object& owner, const char* key) {
    const json& rows = owner.list(key, 4, 4);
    Eigen::Matrix4d pose;
    for (int r = 0; r < 4; ++r) {
        const std::string where = owner.path(key) + "[" + std::to_string(r) + "]";
        if (!rows[r].is_array() || rows[r].size() != 4) throw Fault(where + ": expected a list of 4 numbers");
        for (int c = 0; c < 4; ++c)
            pose(r, c) = Object::checked_number(rows[r][c], where + "[" + std::to_string(c) + "]");
    }
    if (pose.row(3) != Eigen::RowVector4d(0, 0, 0, 1)) throw Fault(owner.path(key) + ": last row is not 0 0 0 1");
    if (!is_rigid(pose))
        throw Fault(owner.path(key) + ": not a rigid transform (rotation not orthonormal with determinant +1)");
    return pose;
}

}  // namespace zemb

#include "formats/strict_json.h"

#include <cstring>

#include <Eigen/Dense>

#include "core/rigid.h"

namespace zemb {

using json = nlohmann::json;

namespace {

// nlohmann's own builder of the value, refusing to open a list or object beyond kMaxJsonDepth. The
// parser calls these members by name (it is a template on the handler), so hiding the two is enough.
class DepthBoundBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    explicit DepthBoundBuilder(json& root) : json_sax_dom_parser(root, /*allow_exceptions=*/true) {}

    bool start_object(std::size_t elements) { return deeper() && json_sax_dom_parser::start_object(elements); }
    bool end_object() { return shallower() && json_sax_dom_parser::end_object(); }
    bool start_array(std::size_t elements) { return deeper() && json_sax_dom_parser::start_array(elements); }
    bool end_array() { return shallower() && json_sax_dom_parser::end_array(); }

    bool too_deep() const { return too_deep_; }

private:
    bool deeper() {
        too_deep_ = ++depth_ > kMaxJsonDepth;
        return !too_deep_;
    }
    bool shallower() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    bool too_deep_ = false;
};

}  // namespace

std::optional<std::string> parse_json(const std::string& text, json& root) {
    try {
        json parsed;
        DepthBoundBuilder builder(parsed);
        if (!json::sax_parse(text, &builder)) {
            if (builder.too_deep())
                return "not accepted: lists and objects nest deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return std::string("not valid JSON");
        }
        root = std::move(parsed);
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

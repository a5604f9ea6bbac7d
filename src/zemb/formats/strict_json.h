// Strict reading of the library's JSON files (device catalogues, scenes): every field taken once, each
// checked for its kind and range, unknown fields refused, and a fault that names where it is
// ("devices[0].cameras.left.fx: expected a number").
#pragma once

#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include <Eigen/Core>
#include <nlohmann/json.hpp>

#include "core/quoted.h"

namespace zemb {

// How deep lists and objects may nest in a file the library reads. Its own files nest a few levels;
// a bound keeps every later walk of the value (comparisons, dump, the strict readers) from running
// out of stack on a hostile file.
constexpr int kMaxJsonDepth = 64;

// Parses `text` into `root`; the fault ("not valid JSON: parse error at line 2, ...") when it is not
// JSON, holds a number too large for a double or nests deeper than kMaxJsonDepth. The parse itself is
// not recursive, and a value too deep is refused before it is built.
std::optional<std::string> parse_json(const std::string& text, nlohmann::json& root);

// A fault in a file being read; carries its full text ("devices[0].port: ...").
struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "an object", "a list", "a text", ...: what a value is, for faults.
const char* kind_of(const nlohmann::json& value);

// One JSON object being read: each field is taken once, and fields nobody took are faults.
class Object {
public:
    Object(const nlohmann::json& value, std::string where) : value_(value), where_(std::move(where)) {
        if (!value.is_object())
            throw Fault((where_.empty() ? "top level" : where_) + ": expected an object, found " + kind_of(value));
    }

    std::string path(const std::string& key) const { return where_.empty() ? key : where_ + "." + key; }

    bool has(const char* key) const { return value_.contains(key); }

    const nlohmann::json& field(const char* key) {
        auto it = value_.find(key);
        if (it == value_.end()) throw Fault(path(key) + ": missing");
        taken_.insert(key);
        return *it;
    }

    // A text of 1 to max_bytes - 1 bytes without NUL (a record's text field of max_bytes holds it).
    std::string text(const char* key, std::size_t max_bytes) {
        const nlohmann::json& v = field(key);
        if (!v.is_string()) throw Fault(path(key) + ": expected a text, found " + kind_of(v));
        const std::string& s = v.get_ref<const std::string&>();
        if (s.empty()) throw Fault(path(key) + ": empty");
        if (s.size() >= max_bytes)
            throw Fault(path(key) + ": " + quoted_text(s) + " is " + std::to_string(s.size()) +
                        " bytes, longer than the " + std::to_string(max_bytes - 1) + " its field holds");
        if (s.find('\0') != std::string::npos) throw Fault(path(key) + ": contains a NUL character");
        return s;
    }

    int integer(const char* key, long long low, long long high) { return checked_integer(field(key), path(key), low, high); }

    double number(const char* key) { return checked_number(field(key), path(key)); }

    bool flag(const char* key) {
        const nlohmann::json& v = field(key);
        if (!v.is_boolean()) throw Fault(path(key) + ": expected true or false, found " + kind_of(v));
        return v.get<bool>();
    }

    const nlohmann::json& list(const char* key, std::size_t min_size, std::size_t max_size) {
        const nlohmann::json& v = field(key);
        if (!v.is_array()) throw Fault(path(key) + ": expected a list, found " + kind_of(v));
        if (v.size() < min_size || v.size() > max_size)
            throw Fault(path(key) + ": expected " +
                        (min_size == max_size ? std::to_string(min_size)
                                              : std::to_string(min_size) + " to " + std::to_string(max_size)) +
                        " entries, found " + std::to_string(v.size()));
        return v;
    }

    // Refuses the fields nobody read.
    void finish() const {
        for (auto it = value_.begin(); it != value_.end(); ++it)
            if (!taken_.count(it.key())) throw Fault(path(it.key()) + ": unknown field");
    }

    static int checked_integer(const nlohmann::json& v, const std::string& where, long long low, long long high) {
        if (!v.is_number_integer()) throw Fault(where + ": expected an integer, found " + kind_of(v));
        const bool huge = v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(high);
        const long long n = huge ? high : v.get<long long>();
        if (huge || n < low || n > high)
            throw Fault(where + ": " + v.dump() + " is outside " + std::to_string(low) + " to " + std::to_string(high));
        return static_cast<int>(n);
    }

    static double checked_number(const nlohmann::json& v, const std::string& where) {
        if (!v.is_number()) throw Fault(where + ": expected a number, found " + kind_of(v));
        return v.get<double>();
    }

private:
    const nlohmann::json& value_;
    std::string where_;
    std::set<std::string> taken_;
};

// The 4 x 4 rigid transform (orthonormal rotation with determinant +1, last row 0 0 0 1) at `key`.
Eigen::Matrix4d rigid_pose(Object& owner, const char* key);

}  // namespace zemb

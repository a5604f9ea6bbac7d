/*
 * Checks one frame file from its container inward and returns what a replay needs, throwing Fault
 * at the first rule broken. check_frame_file opens and verifies the archive, gathers the array
 * headers and parses the description. check_description then settles the kind, compression and
 * partner suffix in the shared FrameFile, check_arrays uses these to hold the headers against a
 * table of rules, and read_calibration loads the small matrices last. The order matters: each step
 * indexes JSON fields and arrays whose presence and type an earlier one has proved. Images and
 * maps come back as headers, without their values.
 */
#include "system/frame_file.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <vector>

#include "core/quoted.h"
#include "formats/strict_json.h"

namespace zemb {
namespace {

using json = nlohmann::json;

constexpr const char* kFormat = "zemb.frame";
constexpr std::uint64_t kVersion = 3;
constexpr std::uint64_t kUnreadable = 2;           // written by development builds only, in two kinds version 3 joins
constexpr std::size_t kMaxDescription = 1 << 20;   // bytes of its member: a few kilobytes are written
constexpr std::size_t kTextField = 32;  // DeviceInfo's text fields, NUL included
constexpr int kMaxDepth = 16;           // the description's nesting: four levels are used
constexpr std::size_t kSideMin = 16, kSideMax = 8192;  // pixels a side of a sensor

// Arrays of a frame: dtype and shape, "h"/"w" the reference camera's grid and "h'"/"w'" the other
// camera's; an image may add a third extent of 3 (colour).
struct ArrayRule {
    const char* name;  // without the partner suffix
    bool partner;      // named with the suffix
    const char* dtype;  // a map's is float32 ("<f4") in a compressed file
    std::vector<int> shape;  // -1: h, -2: w, -3: h', -4: w'
    // A required array must be stored unless the description lists it as absent. There is no
    // allowed_x2 because an X2 frame may hold the array of every rule, while an X1 is refused
    // those with allowed_x1 false.
    bool required_x1, required_x2, allowed_x1;
    // The maps: float64 in the reference camera's grid.
    bool map() const { return std::string(dtype) == "<f8" && !shape.empty() && shape[0] == -1; }
};
// The one table behind two passes of check_arrays, first for presence and then for dtype and
// shape. Normals are the one array neither kind requires.
const std::vector<ArrayRule>& array_rules() {
    static const std::vector<ArrayRule> rules{
        {"image", false, "|u1", {-1, -2}, true, true, true},
        {"points", false, "<f8", {-1, -2, 3}, true, true, true},
        {"depth", false, "<f8", {-1, -2}, true, true, true},
        {"confidence", false, "<f8", {-1, -2}, true, true, true},
        {"intrinsics", false, "<f8", {3, 3}, true, true, true},
        {"distortion", false, "<f8", {5}, true, true, true},
        {"extrinsics", false, "<f8", {4, 4}, true, true, true},
        {"normals", false, "<f8", {-1, -2, 3}, false, false, true},
        {"correspondence", false, "<f8", {-1, -2, 2}, false, true, false},
        {"image", true, "|u1", {-3, -4}, false, true, false},
        {"intrinsics", true, "<f8", {3, 3}, false, true, false},
        {"distortion", true, "<f8", {5}, false, true, false},
        {"extrinsics", true, "<f8", {4, 4}, false, true, false},
    };
    return rules;
}

// Any dtype besides the two floats comes out as uint8, so a match with the description does not
// settle the type; check_arrays also compares the raw dtype with the rule's.
const char* dtype_name(const std::string& dtype) {
    return dtype == "<f8" ? "float64" : dtype == "<f4" ? "float32" : "uint8";
}

// Maps a compressed file leaves out when they hold nothing; an X1 has no correspondence.
const std::vector<std::string>& may_be_absent(bool x2) {
    static const std::vector<std::string> x1{"normals"}, both{"normals", "correspondence"};
    return x2 ? both : x1;
}

// The deepest nesting of lists and objects in `text`, found without parsing it.
int nesting(const std::string& text) {
    // Brackets inside quoted text do not count: {"a": ["[x"]} gives 2, one for the brace and one
    // for the list. Surplus closing brackets merely take depth below zero; malformed text is left
    // to the parser.
    int depth = 0, deepest = 0;
    bool in_text = false, escaped = false;
    for (char c : text) {
        if (in_text) {
            // This line must use the escape state left by the previous character, so it comes
            // before the update. In \\" the second backslash clears the state the first one set,
            // and the quote then ends the text.
            in_text = escaped || c != '"';
            escaped = !escaped && c == '\\';
        } else if (c == '"') {
            in_text = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

bool is_number(const json& v) { return v.is_number(); }  // nlohmann's numbers exclude true/false

void check_ranges(const json& ranges, const std::string& where) {
    if (!ranges.is_object()) throw Fault(where + ": ranges must be {} or hold exactly exposure_time, gain and gamma");
    if (ranges.empty()) return;
    const char* names[] = {"exposure_time", "gain", "gamma"};
    // Three members, together with each of the three names being found below, means no other name
    // can be present.
    if (ranges.size() != 3) throw Fault(where + ": ranges must be {} or hold exactly exposure_time, gain and gamma");
    for (const char* name : names) {
        auto it = ranges.find(name);
        if (it == ranges.end()) throw Fault(where + ": ranges must be {} or hold exactly exposure_time, gain and gamma");
        const json& pair = *it;
        // Equal ends pass, so a setting fixed at one value may be given as [5, 5].
        if (!pair.is_array() || pair.size() != 2 || !is_number(pair[0]) || !is_number(pair[1]) ||
            !(pair[0].get<double>() <= pair[1].get<double>()))
            throw Fault(where + ": ranges." + name + " is not [low, high]");
        // nlohmann keeps a non-negative integer literal as unsigned, so -1 and 10.0 are both
        // refused here although they passed as numbers above.
        if (std::string(name) == "exposure_time")
            for (const json& end : pair)
                if (!end.is_number_unsigned() || end.get<std::uint64_t>() > std::uint64_t(INT_MAX))
                    throw Fault(where + ": ranges.exposure_time is not two integers from 0 to " + std::to_string(INT_MAX));
    }
}

// {} or the device information a replay needs, each field as DeviceInfo holds it.
void check_device(const json& device, bool x2, const std::string& where) {
    // An empty object is accepted, since a frame may come without device information; a device
    // that is given must pass every check below.
    if (device.empty()) return;
    Object o(device, where + ": device");
    // The returned values are dropped here and below: the calls are made for their checks on the
    // field's type and length.
    for (const char* name : {"name", "sn", "factroydate", "port"}) o.text(name, kTextField);
    const bool x1_use = o.flag("support_x1"), x2_use = o.flag("support_x2");
    o.flag("support_protective_cover");
    o.integer("type", Zemb::PortType_USB, Zemb::PortType_GIGE);
    o.integer("boardmodel", INT_MIN, INT_MAX);
    o.integer("support_color", 0, INT_MAX);
    o.integer("support_capture_mode", 1, INT_MAX);
    const int near = o.integer("workingdist_near_mm", 1, 100000), far = o.integer("workingdist_far_mm", 1, 100000);
    // The range is strict, so 500 to 500 is refused as well as 600 to 500.
    if (near >= far) throw Fault(where + ": device: the near working distance is not less than the far one");
    if (!(x2 ? x2_use : x1_use))
        throw Fault(where + ": device: an " + (x2 ? "X2" : "X1") + " frame of a device that has no " + (x2 ? "X2" : "X1") + " use");
}

// `compressed` true or false; `absent` the maps left out for holding nothing, each named once, only in a
// compressed file and only maps of the frame's kind.
void check_storage(FrameFile& frame, const std::string& where) {
    const json& d = frame.description;
    if (!d.contains("compressed") || !d["compressed"].is_boolean()) throw Fault(where + ": field 'compressed' is not true or false");
    frame.compressed = d["compressed"].get<bool>();
    const std::vector<std::string>& allowed = may_be_absent(frame.x2);
    // An uncompressed file must still carry the field, as an empty list. frame.compressed has to
    // be set before this line, which depends on it.
    bool sound = d.contains("absent") && d["absent"].is_array() && (frame.compressed || d["absent"].empty());
    for (std::size_t i = 0; sound && i < d["absent"].size(); ++i) {
        const json& name = d["absent"][i];
        // The insertion both records the map and catches repeats: a second "normals" is not
        // inserted, which makes the list unsound. An X1 that lists "correspondence" fails the
        // search before that.
        sound = name.is_string() && std::find(allowed.begin(), allowed.end(), name.get<std::string>()) != allowed.end() &&
                frame.absent.insert(name.get<std::string>()).second;
    }
    if (!sound) throw Fault(where + ": field 'absent' is not a list of maps left out of a compressed file");
}

// The description's fields, each of its type; a version 1 description gets its reference, ranges and
// storage.
void check_description(FrameFile& frame, const std::string& file) {
    json& d = frame.description;
    // Each field is tested with contains before it is indexed, because operator[] on a mutable
    // nlohmann object would add a missing key as null.
    if (!d.is_object() || !d.contains("format") || d["format"] != kFormat) throw Fault(file + ": not a frame file");
    // A missing version becomes null, which fails both tests below and is reported as "none".
    const json version = d.contains("version") ? d["version"] : json();
    if (version.is_number_unsigned() && version.get<std::uint64_t>() == kUnreadable)
        throw Fault(file + ": frame file version 2, which only development builds wrote (both of its kinds became "
                    "version 3); this library reads versions 1 and 3");
    // The type is tested as well as the value because nlohmann compares 1.0 equal to 1; a version
    // written as 1.0 or 3.0 is refused.
    if (!version.is_number_unsigned() || (version.get<std::uint64_t>() != 1 && version.get<std::uint64_t>() != kVersion))
        throw Fault(file + ": frame file version " + (d.contains("version") ? version.dump() : "none") +
                    "; this library reads versions 1 and 3");
    const std::string where = file + ": description";
    if (!d.contains("kind") || !d["kind"].is_string()) throw Fault(where + ": field 'kind' is missing or of the wrong type");
    for (const char* key : {"device", "options", "arrays"})
        if (!d.contains(key) || !d[key].is_object()) throw Fault(where + ": field '" + key + "' is missing or of the wrong type");
    const std::string kind = d["kind"];
    if (kind != "X1" && kind != "X2") throw Fault(where + ": unknown camera kind " + quoted_text(kind));
    frame.x2 = kind == "X2";
    if (!d.contains("timestamp") || !is_number(d["timestamp"])) throw Fault(where + ": field 'timestamp' is missing or not a number");
    if (d.contains("device_time") && !d["device_time"].is_null() && !is_number(d["device_time"]))
        throw Fault(where + ": field 'device_time' is not a number");
    // Settles the form of each entry so that check_arrays can index dtype and shape directly. A
    // negative extent is still an integer and passes here; check_arrays refuses it when comparing
    // with the stored shape.
    for (auto it = d["arrays"].begin(); it != d["arrays"].end(); ++it) {
        const json& entry = it.value();
        bool sound = entry.is_object() && entry.contains("dtype") && entry["dtype"].is_string() && entry.contains("shape") &&
                     entry["shape"].is_array();
        if (sound)
            for (const json& extent : entry["shape"]) sound = sound && extent.is_number_integer();
        if (!sound) throw Fault(where + ": arrays." + it.key() + " is not {\"dtype\": text, \"shape\": [integers]}");
    }
    // Filling these in lets the checks below run alike for both versions. Any such fields a
    // version 1 file carries are overwritten, and its compression is taken as false, so its
    // members must all be stored.
    if (version == 1) {
        d["reference"] = frame.x2 ? json("left") : json();
        d["ranges"] = json::object();
        d["compressed"] = false;
        d["absent"] = json::array();
        frame.partner_suffix = "_right";
    } else {
        frame.partner_suffix = "_partner";
    }
    // An X1 description of version 3 must hold an explicit null; leaving the field out is refused.
    const bool reference_sound =
        d.contains("reference") && (frame.x2 ? d["reference"] == "left" || d["reference"] == "right" : d["reference"].is_null());
    if (!reference_sound) throw Fault(where + ": reference is not " + (frame.x2 ? "\"left\" or \"right\"" : "null"));
    // The null of an X1 falls to the left camera.
    frame.reference = d["reference"] == "right" ? Zemb::CameraID_Right : Zemb::CameraID_Left;
    if (!d.contains("ranges")) throw Fault(where + ": ranges must be {} or hold exactly exposure_time, gain and gamma");
    check_ranges(d["ranges"], where);
    check_storage(frame, where);
    check_device(d["device"], frame.x2, where);
}

// The arrays: exactly the described ones, each as described, in the layout of the frame's kind (float32
// maps in a compressed file), all stored or, in a compressed file, all deflated.
void check_arrays(const NpzArchive& archive, FrameFile& frame, const std::string& file) {
    // The description is a member too, so it must be stored or deflated like the arrays.
    for (const ZipMember& member : archive.members())
        if (member.deflated != frame.compressed)
            throw Fault(file + ": " + (frame.compressed ? "a compressed frame file with a stored member"
                                                        : "a deflated member in a frame file not described as compressed"));
    const json& declared = frame.description["arrays"];
    std::set<std::string> names;
    for (const auto& [name, array] : frame.arrays) names.insert(name);
    std::set<std::string> described;
    for (auto it = declared.begin(); it != declared.end(); ++it) described.insert(it.key());
    // Equality of the two sets covers both directions: no array without an entry, no entry without
    // an array. It also makes the lookup of declared[name] below certain to find its key.
    if (names != described) throw Fault(file + ": the arrays differ from the described ones");
    for (const auto& [name, array] : frame.arrays) {
        const json& entry = declared[name];
        // The number of extents is compared first, so the loop cannot index past the described
        // shape: a (1200, 1944, 3) array described as [1200, 1944] fails here.
        bool same = entry["dtype"] == dtype_name(array.dtype) && entry["shape"].size() == array.shape.size();
        for (std::size_t k = 0; same && k < array.shape.size(); ++k)
            same = entry["shape"][k].is_number_unsigned() && entry["shape"][k].get<std::uint64_t>() == array.shape[k];
        if (!same) throw Fault(file + ": array " + name + " is not as described");
    }

    const std::string kind = frame.x2 ? "an X2" : "an X1";
    std::set<std::string> allowed;
    for (const ArrayRule& rule : array_rules()) {
        const std::string name = rule.name + (rule.partner ? frame.partner_suffix : std::string());
        // Being listed absent excuses a required map and also takes it out of the allowed names,
        // so a map that is both stored and listed absent is refused by the loop after this one.
        const bool absent = frame.absent.count(name) > 0;
        if ((frame.x2 ? rule.required_x2 : rule.required_x1) && !frame.arrays.count(name) && !absent)
            throw Fault(file + ": " + kind + " frame lacks " + name);
        if ((frame.x2 || rule.allowed_x1) && !absent) allowed.insert(name);
    }
    for (const auto& [name, array] : frame.arrays)
        if (!allowed.count(name)) throw Fault(file + ": " + kind + " frame has no " + name);

    // Points are required of both kinds and may not be listed absent, so at() finds them. Their
    // first two extents become the reference grid that the other arrays are measured against.
    const NpyArray& points = frame.arrays.at("points");
    if (points.shape.size() != 3) throw Fault(file + ": points are not (h, w, 3)");
    FrameLayout& l = frame.layout;
    l.height = points.shape[0];
    l.width = points.shape[1];
    // The order h, w, h', w' matches the rule codes -1 to -4. The largest size_t marks a side that
    // is not known, as both partner sides are in an X1.
    std::size_t sides[4] = {l.height, l.width, std::size_t(-1), std::size_t(-1)};
    auto partner_image = frame.arrays.find("image" + frame.partner_suffix);
    // A partner image of fewer than two extents leaves its sides unknown and is refused by the
    // shape comparison below.
    if (partner_image != frame.arrays.end() && partner_image->second.shape.size() >= 2) {
        sides[2] = l.partner_height = partner_image->second.shape[0];
        sides[3] = l.partner_width = partner_image->second.shape[1];
    }
    for (const ArrayRule& rule : array_rules()) {
        const std::string name = rule.name + (rule.partner ? frame.partner_suffix : std::string());
        auto it = frame.arrays.find(name);
        if (it == frame.arrays.end()) continue;
        std::vector<std::size_t> expected;
        // A negative code picks a side, so -1 gives sides[0] and -4 gives sides[3]; a positive one
        // is a fixed extent. Normals of a 1200 by 1944 frame must therefore be (1200, 1944, 3).
        for (int extent : rule.shape) expected.push_back(extent < 0 ? sides[-extent - 1] : std::size_t(extent));
        const bool image = std::string(rule.name) == "image";
        // An image with a third extent is expected to have 3 there, so a four-channel image fails
        // the comparison.
        if (image && it->second.shape.size() == 3) expected.push_back(3);
        // Compression demands float32 maps, and a float64 map in such a file is refused.
        // Calibration stays float64 in both cases, which read_calibration relies on.
        const std::string dtype = frame.compressed && rule.map() ? "<f4" : rule.dtype;
        if (it->second.dtype != dtype || it->second.shape != expected)
            throw Fault(file + ": " + name + " is not " + dtype_name(dtype) + " of the shape the frame's size gives");
        if (image) (rule.partner ? l.partner_channels : l.channels) = it->second.shape.size() == 3 ? 3 : 1;
    }
    for (std::size_t side : sides)
        if (side != std::size_t(-1) && (side < kSideMin || side > kSideMax))
            throw Fault(file + ": a camera of " + std::to_string(side) + " pixels a side is outside the " +
                        std::to_string(kSideMin) + " to " + std::to_string(kSideMax) + " a sensor has");
}

void read_calibration(NpzArchive& archive, FrameFile& frame, const std::string& file) {
    // Runs after check_arrays, which has proved these arrays present, float64 and of fixed shape,
    // so at() finds them and the indices below are in range.
    for (const char* base : {"intrinsics", "distortion", "extrinsics"})
        for (bool partner : {false, true}) {
            if (partner && !frame.x2) continue;
            const std::string name = base + (partner ? frame.partner_suffix : std::string());
            const NpyArray& header = frame.arrays.at(name);
            std::vector<double> values(header.data_bytes / sizeof(double));
            if (std::string bad = archive.read(name, header, values.data()); !bad.empty()) throw Fault(file + ": " + bad);
            // Elements 0 and 4 of the row-major 3 by 3 matrix are fx and fy. Written as a
            // negation, the test also refuses NaN.
            if (std::string(base) == "intrinsics" && !(values[0] > 0 && values[4] > 0))
                throw Fault(file + ": " + name + ": fx and fy must be positive");
            // The key ends in "_partner" whatever the file's own suffix is, so version 1's
            // "intrinsics_right" is kept as "intrinsics_partner".
            frame.calibration[std::string(base) + (partner ? "_partner" : "")] = std::move(values);
        }
}

}  // namespace

FrameFile check_frame_file(const std::string& path) {
    const std::string file = "recording file " + quoted_text(path, 4096);
    std::string fault;
    std::unique_ptr<NpzArchive> archive = NpzArchive::open(path, fault);
    if (!archive) throw Fault(file + ": " + fault);
    // Damage is looked for before any header is interpreted, so a corrupt file is reported as
    // damaged and not as breaking a format rule.
    if (std::string damage = archive->verify(); !damage.empty()) throw Fault(file + ": damaged: " + damage);

    FrameFile frame;
    frame.digest = archive->digest();
    const ZipMember* description = archive->find("description");
    if (!description) throw Fault(file + ": not a frame file (no description)");
    // Must precede the buffer below, whose size comes from the file.
    if (description->size > kMaxDescription)
        throw Fault(file + ": a description of " + std::to_string(description->size) + " bytes, beyond the " +
                    std::to_string(kMaxDescription) + " a frame file may hold");
    for (const ZipMember& member : archive->members()) {
        NpyArray array;
        if (std::string bad = archive->header(member.name, array); !bad.empty()) throw Fault(file + ": damaged: " + bad);
        frame.arrays[member.name] = array;
    }
    // The description is among the members just copied, as the find above showed, so the iterator
    // is valid.
    auto text = frame.arrays.find("description");
    if (text->second.dtype != "|u1" || text->second.shape.size() != 1) throw Fault(file + ": the description is not UTF-8 text");
    std::string bytes(text->second.data_bytes, '\0');
    if (std::string bad = archive->read("description", text->second, bytes.data()); !bad.empty())
        throw Fault(file + ": " + bad);
    // From here the map holds the frame's arrays alone, which check_arrays needs when it compares
    // names with the described ones. The header must not be used after this.
    frame.arrays.erase(text);
    // nlohmann's own parser skips a leading byte order mark, so it has to be refused on the raw
    // bytes.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) throw Fault(file + ": description: a byte order mark before the text");
    // Measured before parsing, so that no deeply nested value is built: 16 levels pass and 17 do
    // not.
    if (nesting(bytes) > kMaxDepth)
        throw Fault(file + ": the description nests deeper than " + std::to_string(kMaxDepth) + " levels");
    if (auto bad = parse_json(bytes, frame.description)) throw Fault(file + ": description: " + *bad);
    check_description(frame, file);
    check_arrays(*archive, frame, file);
    read_calibration(*archive, frame, file);
    return frame;
}

}  // namespace zemb

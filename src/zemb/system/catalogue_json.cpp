/*
 * Turns the JSON text of a device catalogue into VirtualDevice values, or into one message that
 * names the faulty field. parse_catalogue parses the text, then hands each list entry to device
 * or, for a recording, to recording_entry. The readers below wrap a JSON object in an Object, take
 * out its fields with type and range checks, and call finish once they have asked for the fields
 * they know. A problem is thrown as a Fault carrying the field's path and caught in
 * parse_catalogue, so a half-read catalogue is not returned. Within device the order counts: later
 * fields are checked against, or derived from, earlier ones.
 */
#include "system/catalogue_json.h"

#include <cmath>
#include <cstring>
#include <set>
#include <type_traits>
#include <stdexcept>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "core/quoted.h"
#include "formats/strict_json.h"
#include "system/network.h"
#include "system/recording.h"

namespace zemb {
namespace {

using json = nlohmann::json;

constexpr std::size_t kTextField = 32;  // DeviceInfo's text fields, NUL included
constexpr std::size_t kMaxDevices = 255;

// The bit mask of a list of names: each must be one of `names`, and none may repeat.
template <std::size_t N>
std::uint32_t mask_of(Object& owner, const char* key, const std::pair<const char*, std::uint32_t> (&names)[N]) {
    // The list needs at least one name, so the mask is never 0 on return, and more than N names
    // could not all be different.
    const json& list = owner.list(key, 1, N);
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = owner.path(key) + "[" + std::to_string(i) + "]";
        if (!list[i].is_string()) throw Fault(where + ": expected a text, found " + kind_of(list[i]));
        // 0 stands for "no match" after the search, so a table must not give a name the value 0.
        // The comparison is exact: "red" does not match "Red".
        std::uint32_t bit = 0;
        for (const auto& name : names)
            if (list[i].get_ref<const std::string&>() == name.first) bit = name.second;
        if (!bit) throw Fault(where + ": unknown name " + quoted_text(list[i].get<std::string>()));
        // This relies on each name having a bit of its own: for ["Red", "Blue", "Red"] the third
        // entry finds its bit already in the mask and is refused.
        if (mask & bit) throw Fault(where + ": " + list[i].get<std::string>() + " is listed twice");
        mask |= bit;
    }
    return mask;
}

const std::pair<const char*, std::uint32_t> kProjectorColors[] = {
    {"Red", Zemb::ProjectorColor_Red}, {"Green", Zemb::ProjectorColor_Green},
    {"Blue", Zemb::ProjectorColor_Blue}, {"White", Zemb::ProjectorColor_White}};

const std::pair<const char*, std::uint32_t> kCaptureModes[] = {
    {"Fast", Zemb::CaptureMode_Fast}, {"Normal", Zemb::CaptureMode_Normal}, {"Ultra", Zemb::CaptureMode_Ultra},
    {"Robust", Zemb::CaptureMode_Robust}, {"AntiInterReflection", Zemb::CaptureMode_AntiInterReflection},
    {"SwingLineScan", Zemb::CaptureMode_SwingLineScan}, {"FixedLineScan", Zemb::CaptureMode_FixedLineScan},
    {"LineArrayShift", Zemb::CaptureMode_LineArrayShift}};

// A camera's optional "sensor": {"full_well_e", "read_noise_e", "adc_bits"}.
SensorModel sensor(const json& value, const std::string& where) {
    Object o(value, where);
    SensorModel s;
    s.full_well = o.number("full_well_e");
    s.read_noise = o.number("read_noise_e");
    s.adc_bits = o.integer("adc_bits", 8, 16);
    // The range tests are written as !(inside) rather than (outside), so that a NaN, for which
    // every comparison is false, is refused as well. The other floating-point checks here follow
    // the same pattern.
    if (!(s.full_well >= 255 && s.full_well <= 1e7)) throw Fault(o.path("full_well_e") + ": expected 255 to 1e7 electrons");
    if (!(s.read_noise >= 0 && s.read_noise <= 1000)) throw Fault(o.path("read_noise_e") + ": expected 0 to 1000 electrons");
    o.finish();
    return s;
}

// An optional "lens": {"f_number", "pixel_um", and optionally "focus_mm" (the middle of the working
// range `middle` when left out) and "spread_px" (0)}.
LensFocus lens(const json& value, const std::string& where, double fx, double middle) {
    Object o(value, where);
    LensFocus l;
    l.f_number = o.number("f_number");
    l.pixel_um = o.number("pixel_um");
    // A default focus goes through the same check as a given one, so a working range whose middle
    // is too near for this lens is reported as a fault of focus_mm even when the entry leaves that
    // field out.
    l.focus_mm = o.has("focus_mm") ? o.number("focus_mm") : middle;
    if (o.has("spread_px")) l.spread_px = o.number("spread_px");
    // pixel_um is checked before focus_mm because the nearest focus allowed is derived from it. fx
    // times the pitch in micrometres times 1e-3 is the focal length in mm: fx 2400 with 3.5 um
    // pixels gives 8.4 mm, so focus_mm must be at least 16.8.
    if (!(l.f_number >= 0.5 && l.f_number <= 64)) throw Fault(o.path("f_number") + ": expected 0.5 to 64");
    if (!(l.pixel_um >= 0.5 && l.pixel_um <= 50)) throw Fault(o.path("pixel_um") + ": expected 0.5 to 50 micrometres");
    if (!(l.spread_px >= 0 && l.spread_px <= 3)) throw Fault(o.path("spread_px") + ": expected 0 to 3 pixels");
    // Focused no nearer than twice its focal length, where the lens still images at 1:1.
    if (!(l.focus_mm >= 2e-3 * fx * l.pixel_um && l.focus_mm <= 1e6))
        throw Fault(o.path("focus_mm") + ": expected from twice the focal length to 1 km");
    o.finish();
    return l;
}

// An optional "calibration_error": what the reported calibration has beyond the true optics, each field
// optional (0): "fx", "fy", "cx", "cy" (px), "distortion" (5), "rotation_mrad" and "translation_mm" (3
// each, for a posed camera or the projector). Errors beyond what any calibration leaves are refused.
CalibrationError calibration_error(const json& value, const std::string& where, bool distorted, bool posed) {
    Object o(value, where);
    CalibrationError e;
    // intrinsics and keys are parallel arrays: entry i of one is the target of entry i of the
    // other, so both must be changed together.
    double* intrinsics[] = {&e.fx, &e.fy, &e.cx, &e.cy};
    const char* keys[] = {"fx", "fy", "cx", "cy"};
    for (int i = 0; i < 4; ++i)
        if (o.has(keys[i])) {
            *intrinsics[i] = o.number(keys[i]);
            if (!(std::abs(*intrinsics[i]) <= 50)) throw Fault(o.path(keys[i]) + ": expected at most 50 px");
        }
    // Reads three numbers into `out` in the unit the model stores. `limit` applies after scaling,
    // so it is in that unit too: a rotation of 20 mrad is stored as 0.02 rad and passes the limit
    // of 0.05, while 60 mrad becomes 0.06 and is refused.
    auto triple = [&](const char* key, double scale, double limit, Eigen::Vector3d& out) {
        if (!o.has(key)) return;
        // The field's mere presence is refused for a camera without a pose, even when its three
        // values are zero.
        if (!posed) throw Fault(o.path(key) + ": the left camera's frame is the device's: it has no pose error");
        const json& list = o.list(key, 3, 3);
        for (int i = 0; i < 3; ++i) {
            out[i] = scale * Object::checked_number(list[i], o.path(key) + "[" + std::to_string(i) + "]");
            if (!(std::abs(out[i]) <= limit)) throw Fault(o.path(key) + ": expected small errors");
        }
    };
    triple("rotation_mrad", 1e-3, 0.05, e.rotation);
    triple("translation_mm", 1.0, 5.0, e.translation);
    if (o.has("distortion")) {
        if (!distorted) throw Fault(o.path("distortion") + ": a projector has no distortion");
        const json& list = o.list("distortion", 5, 5);
        for (int i = 0; i < 5; ++i)
            e.distortion[i] = Object::checked_number(list[i], o.path("distortion[" + std::to_string(i) + "]"));
    }
    o.finish();
    return e;
}

// `posed` is true for the right and extra cameras and false for the left one, whose frame the
// others are given in. `middle` is the middle of the working range, passed on as the default focus
// distance of a lens.
CameraModel camera(const json& value, const std::string& where, bool posed, double middle) {
    Object o(value, where);
    CameraModel c;
    const json& resolution = o.list("resolution", 2, 2);
    c.width = Object::checked_integer(resolution[0], o.path("resolution[0]"), 16, 8192);
    c.height = Object::checked_integer(resolution[1], o.path("resolution[1]"), 16, 8192);
    c.fx = o.number("fx");
    c.fy = o.number("fy");
    c.cx = o.number("cx");
    c.cy = o.number("cy");
    if (!(c.fx > 0 && c.fy > 0)) throw Fault(o.path("fx") + ": fx and fy must be positive");
    // Needs the resolution read above. The far edges count as inside: with a width of 2048, a cx
    // of 2048 passes and 2048.5 does not.
    if (!(c.cx >= 0 && c.cx <= c.width && c.cy >= 0 && c.cy <= c.height))
        throw Fault(o.path("cx") + ": the principal point lies outside the image");
    const json& distortion = o.list("distortion", 5, 5);
    for (int i = 0; i < 5; ++i)
        c.distortion[i] = Object::checked_number(distortion[i], o.path("distortion[" + std::to_string(i) + "]"));
    // For the left camera the pose keeps its identity default and the field is not asked for, so
    // one given there is left over as an unknown field when finish runs.
    if (posed) c.pose_in_left = rigid_pose(o, "pose_in_left");
    if (o.has("color")) c.color = o.flag("color");
    if (o.has("sensor")) c.sensor = sensor(o.field("sensor"), o.path("sensor"));
    // fx has to be read and found positive by now, since lens turns it into a focal length to
    // bound the focus distance.
    if (o.has("lens")) c.lens = lens(o.field("lens"), o.path("lens"), c.fx, middle);
    if (o.has("calibration_error"))
        c.calibration_error = calibration_error(o.field("calibration_error"), o.path("calibration_error"), true, posed);
    o.finish();
    return c;
}

// A projector given in the catalogue: its pattern resolution, its field of view (full angles, its
// principal point in the middle) and its pose in the left camera's frame.
ProjectorModel projector(const json& value, const std::string& where) {
    Object o(value, where);
    ProjectorModel p;
    const json& resolution = o.list("resolution", 2, 2);
    p.width = Object::checked_integer(resolution[0], o.path("resolution[0]"), 16, 8192);
    p.height = Object::checked_integer(resolution[1], o.path("resolution[1]"), 16, 8192);
    const json& fov = o.list("fov_deg", 2, 2);
    const double fov_x = Object::checked_number(fov[0], o.path("fov_deg[0]"));
    const double fov_y = Object::checked_number(fov[1], o.path("fov_deg[1]"));
    // The bounds keep the half angles well below 90 degrees, where the tangent grows without limit
    // and the focal lengths below would shrink to nothing.
    if (!(fov_x > 1 && fov_x < 170 && fov_y > 1 && fov_y < 170))
        throw Fault(o.path("fov_deg") + ": each angle must lie between 1 and 170 degrees");
    const double to_radians = 3.14159265358979323846 / 360.0;  // half the angle, in radians
    // Half the image spans half the angle, so the focal length in pixels is half the size over the
    // tangent: 1280 pixels at 60 degrees give 640 / tan(30 degrees), about 1108.5.
    p.fx = 0.5 * p.width / std::tan(fov_x * to_radians);
    p.fy = 0.5 * p.height / std::tan(fov_y * to_radians);
    p.cx = 0.5 * p.width;
    p.cy = 0.5 * p.height;
    p.pose_in_left = rigid_pose(o, "pose_in_left");
    o.finish();
    return p;
}

NetworkSetting network_setting(const json& value, const std::string& where) {
    Object o(value, where);
    NetworkSetting s;
    // DHCP is the default type of a NetworkSetting, so the "dhcp" case has nothing to store and
    // its addresses stay 0. Address fields written beside "dhcp" are not asked for, which leaves
    // them to finish as unknown fields.
    const std::string type = o.text("type", kTextField);
    if (type == "static") {
        s.type = Zemb::NetworkType_STATIC;
        std::uint32_t* targets[] = {&s.address, &s.netmask, &s.gateway};
        const char* keys[] = {"address", "netmask", "gateway"};
        for (int i = 0; i < 3; ++i) {
            const std::string text = o.text(keys[i], kTextField);
            const auto parsed = parse_ipv4(text.c_str());
            if (!parsed) throw Fault(o.path(keys[i]) + ": " + quoted_text(text) + " is not a dotted-decimal IPv4 address");
            *targets[i] = *parsed;
        }
        // The three values are judged together, so this has to wait until all of them are parsed;
        // the fault names the whole setting rather than one field.
        const std::string fault = static_setting_fault(s.address, s.netmask, s.gateway);
        if (!fault.empty()) throw Fault(where + ": " + fault);
    } else if (type != "dhcp") {
        throw Fault(o.path("type") + ": expected \"static\" or \"dhcp\", found " + quoted_text(type));
    }
    s.mtu = o.integer("mtu", 576, 9000);
    o.finish();
    return s;
}

void read_network(Object& device, VirtualDevice& d) {
    // The endpoints follow from the port type and from which cameras are present, so both must
    // already be stored in `d`.
    const std::vector<Zemb::NetworkDevice> endpoints = d.endpoints();
    if (endpoints.empty()) {
        if (device.has("network")) throw Fault(device.path("network") + ": a USB device has no network endpoints");
        return;
    }
    Object network(device.field("network"), device.path("network"));
    for (Zemb::NetworkDevice endpoint : endpoints) {
        NetworkSetting s = network_setting(network.field(endpoint_name(endpoint)), network.path(endpoint_name(endpoint)));
        // Compares with the endpoints stored so far, which covers every pair once by the end of
        // the outer loop. DHCP settings are left out because their addresses are all 0 and would
        // look like duplicates of each other.
        for (const auto& other : d.network)
            if (s.type == Zemb::NetworkType_STATIC && other.second.type == Zemb::NetworkType_STATIC &&
                other.second.address == s.address)
                throw Fault(network.path(endpoint_name(endpoint)) + ": address " + format_ipv4(s.address) +
                            " is already used by " + endpoint_name(other.first));
        d.network[endpoint] = s;
    }
    // An entry for an endpoint the device does not have, such as RightCamera on a device with no
    // right camera, was not asked for in the loop and is refused here.
    network.finish();
}

// An optional [low, high] pair with low < high inside [floor, ceiling].
template <typename T>
void read_range(Object& o, const char* key, T& low, T& high, double floor, double ceiling) {
    // Returning early leaves `low` and `high` as the caller had them, which is how the defaults of
    // SensorLimits survive.
    if (!o.has(key)) return;
    const json& pair = o.list(key, 2, 2);
    const double a = Object::checked_number(pair[0], o.path(key) + "[0]");
    const double b = Object::checked_number(pair[1], o.path(key) + "[1]");
    if (!(floor <= a && a < b && b <= ceiling))
        throw Fault(o.path(key) + ": expected low < high within " + std::to_string(floor) + " to " +
                    std::to_string(ceiling));
    // Must come before the casts, which would silently cut 2.5 down to 2. It applies when T is an
    // integer type; other ranges may hold fractions.
    if (std::is_integral<T>::value && (a != std::floor(a) || b != std::floor(b)))
        throw Fault(o.path(key) + ": expected integers");
    low = static_cast<T>(a);
    high = static_cast<T>(b);
}

// The type of the limit fields picks the rule: the exposure limits are int, so [2.5, 200] is
// refused there, while gain and gamma are double and accept fractions.
void read_limits(Object& o, SensorLimits& limits) {
    read_range(o, "exposure_time_range", limits.exposure_min, limits.exposure_max, 1, 100000);
    read_range(o, "gain_range", limits.gain_min, limits.gain_max, 0, 48);
    read_range(o, "gamma_range", limits.gamma_min, limits.gamma_max, 0.01, 10);
}

// "protective_cover": false (none), "closed" or "open" (a cover, and the state it is in when the device
// is first used); true is a cover that starts closed, as catalogues written before the state could be
// given say.
void read_cover(Object& o, VirtualDevice& d) {
    const json& cover = o.field("protective_cover");
    // Either boolean leaves cover_starts_open at its default of false, so true means a cover that
    // starts closed.
    if (cover.is_boolean()) {
        d.protective_cover = cover.get<bool>();
        return;
    }
    // `state` is null for anything but a string. The tests below check it before dereferencing it,
    // and the message then names the kind of value found instead of its text.
    const std::string* state = cover.is_string() ? cover.get_ptr<const std::string*>() : nullptr;
    if (!state || (*state != "open" && *state != "closed"))
        throw Fault(o.path("protective_cover") + ": expected false, \"open\" or \"closed\", found " +
                    (state ? quoted_text(*state) : std::string(kind_of(cover))));
    d.protective_cover = true;
    d.cover_starts_open = *state == "open";
}

// A serial number names the files a device keeps in the state directory, so it must not be able to
// name another directory: no path separators, control characters, "." or "..".
void check_serial_number(const std::string& serial, const std::string& where) {
    if (serial == "." || serial == "..") throw Fault(where + ": " + quoted_text(serial) + " is not a serial number");
    // The bytes are taken as unsigned char because plain char may be signed: a UTF-8 byte of 0x80
    // or above would then be negative and be mistaken for a control character by the test against
    // 0x20.
    for (unsigned char c : serial)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            throw Fault(where + ": " + quoted_text(serial) + " holds a path separator or control character");
}

VirtualDevice device(const json& value, const std::string& where) {
    Object o(value, where);
    VirtualDevice d;
    d.name = o.text("name", kTextField);
    d.serial_number = o.text("serial_number", kTextField);
    check_serial_number(d.serial_number, o.path("serial_number"));
    d.factory_date = o.text("factory_date", kTextField);
    d.port = o.text("port", kTextField);
    const std::string port_type = o.text("port_type", kTextField);
    if (port_type == "USB") d.port_type = Zemb::PortType_USB;
    else if (port_type == "GigE") d.port_type = Zemb::PortType_GIGE;
    else throw Fault(o.path("port_type") + ": expected \"USB\" or \"GigE\", found " + quoted_text(port_type));
    d.board_model = o.integer("board_model", INT32_MIN, INT32_MAX);
    d.firmware_version = o.text("firmware_version", kTextField);
    d.support_x1 = o.flag("support_x1");
    d.support_x2 = o.flag("support_x2");
    if (!d.support_x1 && !d.support_x2) throw Fault(where + ": supports neither X1 nor X2 use");
    read_cover(o, d);
    d.projector_colors = mask_of(o, "projector_colors", kProjectorColors);
    d.capture_modes = mask_of(o, "capture_modes", kCaptureModes);
    const json& distance = o.list("working_distance_mm", 2, 2);
    d.working_distance_near_mm = Object::checked_integer(distance[0], o.path("working_distance_mm[0]"), 1, 100000);
    d.working_distance_far_mm = Object::checked_integer(distance[1], o.path("working_distance_mm[1]"), 1, 100000);
    if (d.working_distance_near_mm >= d.working_distance_far_mm)
        throw Fault(o.path("working_distance_mm") + ": near must be less than far");
    d.pose_in_world = rigid_pose(o, "pose_in_world");
    read_limits(o, d.limits);

    Object cameras(o.field("cameras"), o.path("cameras"));
    // The default focus distance for the cameras and the projector's lens: a working distance of
    // [500, 1000] gives 750 mm.
    const double middle = 0.5 * (d.working_distance_near_mm + d.working_distance_far_mm);
    d.left = camera(cameras.field("left"), cameras.path("left"), false, middle);
    // support_x2 alone decides whether there is a right camera. One given without it gets this
    // message, which states the rule, instead of being left to finish as an unknown field.
    if (!d.support_x2 && cameras.has("right"))
        throw Fault(cameras.path("right") + ": only a device with support_x2 has a right camera");
    if (d.support_x2) d.right = camera(cameras.field("right"), cameras.path("right"), true, middle);
    if (cameras.has("extra")) d.extra = camera(cameras.field("extra"), cameras.path("extra"), true, middle);
    cameras.finish();
    // default_projector computes from the working distances and from the left and right cameras,
    // so this must stay below the code that reads them.
    d.projector = o.has("projector") ? projector(o.field("projector"), o.path("projector")) : d.default_projector();
    if (o.has("projector_calibration_error"))  // the given projector's or the default one's
        d.projector.calibration_error = calibration_error(o.field("projector_calibration_error"),
                                                          o.path("projector_calibration_error"), false, true);
    // Comes after the projector is chosen, because the lens check needs its fx, and because
    // assigning d.projector later would discard the lens and the calibration error.
    if (o.has("projector_lens"))  // likewise
        d.projector.lens = lens(o.field("projector_lens"), o.path("projector_lens"), d.projector.fx, middle);

    // Needs port_type, right and extra in place, since they determine which endpoints must have an
    // entry.
    read_network(o, d);
    o.finish();
    return d;
}

}  // namespace

std::variant<std::vector<VirtualDevice>, std::string> parse_catalogue(const std::string& json_text,
                                                                       const std::string& directory) {
    try {
        json root;
        if (auto fault = parse_json(json_text, root)) return *fault;
        Object top(root, "");
        top.integer("version", 1, 1);
        const json& list = top.list("devices", 0, kMaxDevices);
        std::vector<VirtualDevice> devices;
        std::set<std::string> serials;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string where = "devices[" + std::to_string(i) + "]";
            devices.push_back(is_recording_entry(list[i]) ? recording_entry(list[i], where, directory)
                                                          : device(list[i], where));
            // Recordings and described devices share one set, so a serial number may not repeat
            // across the two kinds either. insert reports false when the value was already there,
            // and the fault names the later of the two entries.
            if (!serials.insert(devices.back().serial_number).second)
                throw Fault(where + ".serial_number: duplicate serial number " + quoted_text(devices.back().serial_number));
        }
        top.finish();
        return devices;
    } catch (const Fault& fault) {
        return std::string(fault.what());
    } catch (const std::exception& e) {  // nothing may escape into the library's C interface
        return std::string("cannot be read: ") + e.what();
    }
}

}  // namespace zemb

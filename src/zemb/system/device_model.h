// What the virtual library knows about one device: its identity, its cameras with their calibration,
// its place in the shared world scene and the network settings it starts with. A description never
// changes once loaded; camera code reads it through the device's handle (system/devices.h).
//
// Frames and units: millimetres. A camera frame has x to the right of the image, y down the image and
// z along the optical axis. The device frame is the left camera's frame. The world frame is the shared
// scene's: the work surface is the plane z = 0 and z points up, away from it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "zemb/types.h"

namespace zemb {

struct Recording;  // system/recording.h

// What a camera's sensor makes of light: the electrons a pixel holds when its 8-bit value reaches 255 at
// 0 dB gain (its full well), the read noise added before the gain, and the bits of the converter that
// quantises after it. docs/catalogue.md gives the built-in devices' figures and why.
struct SensorModel {
    double full_well = 10000;  // electrons
    double read_noise = 5;     // electrons RMS
    int adc_bits = 12;
};

// What a device's factory calibration got wrong about one camera or its projector: the reported
// calibration less the true optics (reported = true + error). The pose error turns and shifts the true
// pose: true pose_in_left = reported pose_in_left * [rotation (radians about x, y, z), translation (mm)]
// undone; docs/catalogue.md gives the built-in devices' errors.
struct CalibrationError {
    double fx = 0, fy = 0, cx = 0, cy = 0;
    std::array<double, 5> distortion{};
    Eigen::Vector3d rotation = Eigen::Vector3d::Zero();
    Eigen::Vector3d translation = Eigen::Vector3d::Zero();
};

// A lens's focus: the distance it is focused at, its f-number and the pitch of the pixels behind it (the
// sensor's, or the projector chip's), from which the blur of what lies nearer or farther follows
// (world/lens/defocus.h), and the blur it leaves at focus. An f-number of 0 is a pinhole, sharp at every
// distance: what a catalogue's camera or projector has when it names no lens.
struct LensFocus {
    double focus_mm = 0;   // along the optical axis
    double f_number = 0;
    double pixel_um = 0;
    double spread_px = 0;  // aberrations and diffraction at focus: a Gaussian's sigma, in pixels
};

// One camera of a device: sensor size, pinhole intrinsics, lens distortion and where it sits.
struct CameraModel {
    int width = 0;
    int height = 0;
    double fx = 0, fy = 0, cx = 0, cy = 0;
    // Brown-Conrady coefficients in OpenCV order: k1, k2, p1, p2, k3.
    std::array<double, 5> distortion{};
    // A colour sensor gives RGB8 images; a mono one Mono8.
    bool color = false;
    SensorModel sensor;
    LensFocus lens;
    CalibrationError calibration_error;
    // Rigid transform taking points of this camera's frame into the left camera's frame; the identity
    // for the left camera. For the right camera this is the stereo baseline.
    Eigen::Matrix4d pose_in_left = Eigen::Matrix4d::Identity();

    // The 3x3 camera matrix [fx 0 cx; 0 fy cy; 0 0 1].
    Eigen::Matrix3d camera_matrix() const;
};

// The device's projector: a pinhole that casts the fringe patterns. Its pose gives the triangulation
// baseline and the shadows the cameras see; its image is the pattern resolution.
struct ProjectorModel {
    int width = 0;
    int height = 0;
    double fx = 0, fy = 0, cx = 0, cy = 0;
    // Rigid transform taking points of the projector's frame (x right, y down, z along the optical axis)
    // into the left camera's frame.
    Eigen::Matrix4d pose_in_left = Eigen::Matrix4d::Identity();
    LensFocus lens;
    CalibrationError calibration_error;  // its distortion unused: a projector has none
};

// Settings of one network endpoint. Addresses are IPv4 values in host byte order; with DHCP they are
// unused and the address the simulated DHCP server assigns is reported instead (system/network.h).
struct NetworkSetting {
    Zemb::NetworkType type = Zemb::NetworkType_DHCP;
    std::uint32_t address = 0;
    std::uint32_t netmask = 0;
    std::uint32_t gateway = 0;
    int mtu = 1500;
};

// What the device's sensors accept for one exposure.
struct SensorLimits {
    int exposure_min = 3, exposure_max = 100;  // the capture options' exposure time units
    double gain_min = 0.0, gain_max = 20.0;    // dB
    double gamma_min = 0.1, gamma_max = 4.0;
};

struct VirtualDevice {
    // Identity, as DeviceInfo reports it; every text fits its 32-byte field with the NUL.
    std::string name;
    std::string serial_number;
    std::string factory_date;
    std::string port;
    std::string firmware_version;
    Zemb::PortType port_type = Zemb::PortType_NONE;
    int board_model = 0;
    bool support_x1 = false;
    bool support_x2 = false;
    bool protective_cover = false;
    bool cover_starts_open = false;  // the state a cover is in when the process first uses the device
    std::uint32_t projector_colors = 0;  // bit mask of ProjectorColor values
    std::uint32_t capture_modes = 0;     // bit mask of CaptureMode values
    int working_distance_near_mm = 0;
    int working_distance_far_mm = 0;
    SensorLimits limits;

    // Every device has a left camera; an X2-capable one a right camera; some an extra (colour) camera.
    CameraModel left;
    std::optional<CameraModel> right;
    std::optional<CameraModel> extra;
    ProjectorModel projector;

    // Rigid transform taking points of the device frame (the left camera's) into the world frame.
    Eigen::Matrix4d pose_in_world = Eigen::Matrix4d::Identity();

    // The initial setting of each endpoint the hardware has: none for USB; for GigE the light machine,
    // the left camera, and the right and extra cameras when present.
    std::map<Zemb::NetworkDevice, NetworkSetting> network;

    // A device that replays a recording instead of measuring the world; null for the others.
    std::shared_ptr<const Recording> recording;

    // The camera named by `id` (CameraID_Left, CameraID_Right or CameraID_Extra); null when absent.
    const CameraModel* camera(Zemb::CameraID id) const;
    // The CameraID bits of the cameras present.
    Zemb::CameraID camera_ids() const;
    // The projector a catalogue gives a device that names none: between the left and right cameras (or
    // a fifth of the mid working distance to the left camera's right), aimed at the left camera's optical
    // axis at the mid working distance, lighting a field a quarter wider than the left camera's.
    ProjectorModel default_projector() const;
    // The endpoints a device with these cameras on this port has, in NetworkDevice order.
    std::vector<Zemb::NetworkDevice> endpoints() const;
    // The colour the projector measures with where none is asked for: the first it has of Red, Green,
    // Blue and White, or White for a device that names none of them (a recording may say nothing).
    Zemb::ProjectorColor first_projector_color() const;
};

}  // namespace zemb

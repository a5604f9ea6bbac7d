// One frame file of a recording, checked whole by the rules zemb's Frame.load applies (docs/frames.md,
// "The frame file format"), so that the replay and Frame.load accept exactly the same files: a zip of
// .npy members with NumPy's own headers, all stored or (compressed) all deflated, each CRC-32 right, a
// strict JSON description of the format's fields, the described arrays and no others, in the layout of
// the frame's camera kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "formats/npz/npz_archive.h"
#include "zemb/types.h"

namespace zemb {

// The sizes of a frame: its reference camera's grid (h, w) and an X2's other camera's (h', w').
struct FrameLayout {
    std::size_t height = 0, width = 0, channels = 1;
    std::size_t partner_height = 0, partner_width = 0, partner_channels = 1;
};

struct FrameFile {
    nlohmann::json description;  // version 1 files read as version 3: their reference, ranges and storage filled in
    std::map<std::string, NpyArray> arrays;  // by the version's names, description excluded
    std::string partner_suffix;              // "_partner", or a version 1 file's "_right"
    bool x2 = false;
    bool compressed = false;                 // deflated members, float32 maps
    std::set<std::string> absent;            // maps a compressed file leaves out for holding nothing
    Zemb::CameraID reference = Zemb::CameraID_Left;  // the camera whose frame the maps are in
    FrameLayout layout;
    std::uint64_t digest = 0;  // NpzArchive::digest
    // The calibration arrays' values, by name without the suffix ("intrinsics", "intrinsics_partner"...).
    std::map<std::string, std::vector<double>> calibration;
};

// The file at `path` checked whole; throws Fault naming the file ("recording file ".../frame-000002.npz":
// damaged: ...") when it is not a sound frame file.
FrameFile check_frame_file(const std::string& path);

}  // namespace zemb

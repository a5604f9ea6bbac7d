// A recording as a device: a directory of frame files that zemb's recorder wrote (frame-000000.npz,
// frame-000001.npz, ..., documented in docs/frames.md), which a catalogue names by {"recording": DIR}.
// The device it becomes has the recorded device's identity and calibration, and its captures serve the
// recorded frames in order (cameras/capture/replay_frames.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zemb {

struct VirtualDevice;

// What a capture needs to serve a recording: its frames, in capture order, all checked whole when the
// catalogue was loaded.
struct Recording {
    std::string directory;
    std::vector<std::string> files;
    bool x2 = false;       // the frames hold both cameras of an X2
    bool color = false;    // the reference camera's images are RGB
    bool right_color = false;
};

// The device the recording in `directory` describes. Throws Fault (formats/strict_json.h) naming the file
// and what is wrong: no frames, a damaged or truncated file, frames that disagree with each other.
VirtualDevice recorded_device(const std::string& directory);

// A catalogue's devices entry {"recording": "DIR"}, DIR relative to `catalogue_directory` unless absolute;
// `where` names the entry in faults.
bool is_recording_entry(const nlohmann::json& entry);
VirtualDevice recording_entry(const nlohmann::json& entry, const std::string& where, const std::string& catalogue_directory);

}  // namespace zemb

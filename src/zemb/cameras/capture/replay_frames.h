// Captures of a device that replays a recording (system/recording.h): each capture serves the next
// recorded frame, from the first again after the last, into the camera's frames. Options are checked as
// for any capture and otherwise ignored: the recording holds what was measured then.
#pragma once

#include "zemb/types.h"

namespace zemb {

class CameraCore;
class Frame;
struct MapData;

struct ReplayTargets {
    Frame* right = nullptr;             // an X2's right camera frame
    MapData* correspondence = nullptr;  // an X2's correspondence map of the left camera
    bool image_only = false;            // Capture2D: the image alone
    Zemb::CameraID image_camera = Zemb::CameraID_Left;  // Capture2D's camera
};

// Serves the camera's next recorded frame; false with `op`'s error set. A frame file that can no longer
// be read (changed or removed since the catalogue loaded) fails with Error_File naming it, and leaves
// the frame reading "nothing measured" rather than part of two captures.
bool replay_capture(const char* op, CameraCore& camera, const ReplayTargets& targets);

}  // namespace zemb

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
    Frame* measured = nullptr;          // the recorded reference camera's frame: its image and the maps
    Frame* partner = nullptr;           // an X2's other camera's frame: its image
    MapData* correspondence = nullptr;  // an X2's correspondence map of the reference camera
    bool image_only = false;            // Capture2D: the image alone, of `measured` or else of `partner`
};

// Serves the camera's next recorded frame; false with `op`'s error set. A frame file that is not the one
// the catalogue loaded (changed, replaced by another of the same size, or removed) fails with Error_File
// naming it, and leaves every target reading "nothing measured" (NaN points and correspondences, zero
// depth, black images) rather than parts of two captures.
bool replay_capture(const char* op, CameraCore& camera, const ReplayTargets& targets);

}  // namespace zemb

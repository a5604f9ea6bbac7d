// The pattern pictures of a camera's last 3-D capture, saved as a NumPy .npz archive that needs nothing
// of PyZemb to read (docs/capture-options.md describes it):
//
//   patterns.npy (an X1) or patterns_left.npy and patterns_right.npy (an X2): uint8 arrays
//       (exposures, patterns, height, width): what each camera saw under each projected pattern, for
//       each exposure of the capture (HDR: shortest first as given), in the order of the capture mode's
//       sequence (world/light/patterns.h).
//   description.json: the projector, the mode's sequence picture by picture with its code, threshold,
//       period and phase steps, the exposures, and per camera its
//       array, size, intrinsics, distortion and camera-to-projector transform, so that any decoder can
//       triangulate; `reference` names the camera whose frame the point map is in.
//
// The pictures are rendered here, not at the capture: from the capture's MeasurementRecord (scene,
// device pose, settings and noise seed of each exposure), so they are exactly the capture's, and a
// capture does not pay for pictures nobody asks for.
#pragma once

namespace zemb {

class CameraCore;

// False with `op`'s error set; Error_NoData when the camera has not captured in 3-D yet.
bool save_encoded_images(const char* op, const char* path, CameraCore& camera);

}  // namespace zemb

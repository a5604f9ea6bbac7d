// The pattern images of a camera's last capture, saved as a NumPy .npz archive that needs nothing of
// PyZemb to read (docs/capture-options.md describes it):
//
//   patterns.npy      uint8 array (8, height, width): what the camera saw under each projected pattern,
//                     four phase shifts (0, 90, 180, 270 degrees) of fringes with a fine period, then
//                     four of a coarse period longer than the projector, which makes the phase absolute:
//                     I_k = A + B cos(phi + k * pi / 2) with phi = 2 pi * column / period, where column is
//                     the projector column (pixels) lighting that camera pixel. B is 0 where nothing was
//                     measured.
//   description.json  camera (width, height, camera_matrix row by row, distortion k1 k2 p1 p2 k3),
//                     projector (width, height, fx, fy, cx, cy; no distortion), camera_to_projector
//                     (4x4 row by row, millimetres) and the periods, so that any decoder can triangulate.
#pragma once

namespace zemb {

class CameraCore;

// False with `op`'s error set; Error_NoData when the camera has not captured yet.
bool save_encoded_images(const char* op, const char* path, CameraCore& camera);

}  // namespace zemb

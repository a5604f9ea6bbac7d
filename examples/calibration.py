"""Calibration tools: the accuracy test on the circle-grid plate, and registering an external camera.

Runs on the virtual library's built-in devices. The scene's plate holds 7 x 5 circles 12 mm apart. For
the external camera, the X1 Mini's 2-D camera plays an external camera of the X2 Pro: its extrinsic
matrix comes from three views of the marker board, and the X2 Pro's points are then seen from it.
"""
from typing import List, Tuple

import numpy as np
import PyZemb

X1_MINI, X2_PRO = "ZX1M2103A017", "ZX2P2011B042"
COLUMNS, ROWS, SPACING_MM = 7, 5, 12.0


def capture(serial: str, cover: bool = False) -> Tuple[PyZemb.Image, PyZemb.PointMap, List[float], List[float]]:
    """(image, point map, camera matrix, distortion) of one capture, kept beyond the camera's life."""
    camera = PyZemb.X1.Create(PyZemb.SystemFindDevice(serial))
    if not camera.Open() or (cover and not camera.OpenProtectiveCover()) or not camera.Capture():
        raise SystemExit(f"{serial}: {PyZemb.GetLastErrorMessage()}")
    _, matrix, distortion = camera.GetIntrinsicParameters()
    shot = camera.GetImage().Clone(), camera.GetPointMap().Clone(), matrix, distortion
    PyZemb.X1.Destroy(camera)
    return shot


if not PyZemb.SystemInit():
    raise SystemExit(f"SystemInit failed: {PyZemb.GetLastErrorMessage()}")
try:
    mini_image, mini_points, mini_matrix, mini_distortion = capture(X1_MINI)

    # Accuracy test, with the rays from the point map and from the camera's own calibration.
    for label, calibrated in (("point map rays", False), ("calibrated rays", True)):
        if calibrated:
            result = PyZemb.TestAccuracy(mini_image, mini_points, mini_matrix, mini_distortion, COLUMNS, ROWS,
                                         SPACING_MM)
        else:
            result = PyZemb.TestAccuracy(mini_image, mini_points, COLUMNS, ROWS, SPACING_MM)
        status, centres_2d, centres_3d, spacing_error, flatness = result
        if status != 0:
            raise SystemExit(f"accuracy test failed: {PyZemb.GetLastErrorMessage()}")
        first = np.round(centres_3d[:3], 3)
        print(f"accuracy test ({label}): {len(centres_2d) // 2} circles, first at {first} mm; "
              f"spacing error {spacing_error:.4f} mm RMS, flatness {flatness:.4f} mm RMS")

    # The X1 Mini as an external camera of the X2 Pro: three views (here the board stays put).
    external = np.asarray(mini_image)
    external = np.ascontiguousarray(external.mean(axis=2).round().astype(np.uint8) if external.ndim == 3 else external)
    pro_image, pro_points, _, _ = capture(X2_PRO, cover=True)
    height, width = external.shape
    found, values, rms = PyZemb.GetExternalCameraExtrinsicMatrix(
        pro_image, pro_points, external, pro_image, pro_points, external, pro_image, pro_points, external,
        width, height, mini_matrix, mini_distortion)
    if not found:
        raise SystemExit(f"external camera not registered: {PyZemb.GetLastErrorMessage()}")
    extrinsic = np.reshape(values, (4, 4))
    print(f"external camera: reprojection error {rms:.4f} px; X2 Pro -> X1 Mini translation "
          f"{np.round(extrinsic[:3, 3], 2)} mm")

    # The X2 Pro's points as the X1 Mini sees them, against what the Mini measured itself.
    seen = PyZemb.GetExternalCameraPointMap(pro_points, width, height, mini_matrix, mini_distortion, values)
    both = np.isfinite(np.asarray(seen)[..., 2]) & np.isfinite(np.asarray(mini_points)[..., 2])
    difference = np.abs(np.asarray(seen)[both][:, 2] - np.asarray(mini_points)[both][:, 2])
    print(f"X2 Pro points in the X1 Mini's view: {both.mean():.0%} of its pixels, depth difference to its own "
          f"measurement median {np.median(difference):.3f} mm")
    PyZemb.PointMapDestroy(seen)
finally:
    PyZemb.SystemShutdown()

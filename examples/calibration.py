"""Calibration tools: the accuracy test on the circle-grid plate, and registering an external camera.

Runs on the virtual library's built-in devices. The scene's plate holds 7 x 5 circles 12 mm apart. For
the external camera, the X1 Mini's 2-D camera plays an external camera of the X2 Pro: its extrinsic
matrix comes from three views of the marker board, moved between the views (through scene files of the
virtual library) so that they span depth and angle, and the X2 Pro's points are then seen from it.
"""
import json
import pathlib
import tempfile
from typing import Any, Dict, List, Sequence, Tuple

import numpy as np
import PyZemb
import zemb_virtual

X1_MINI, X2_PRO = "ZX1M2103A017", "ZX2P2011B042"
COLUMNS, ROWS, SPACING_MM = 7, 5, 12.0
# The board's poses for the three views: axis and angle of its tilt, and where its centre goes (mm).
BOARD_POSES = [([1.0, 0.0, 0.0], 0.0, [-80.0, 60.0, 0.5]), ([1.0, 0.3, 0.0], 35.0, [-40.0, 30.0, 60.0]),
               ([0.2, 1.0, 0.0], -35.0, [-50.0, 50.0, 100.0])]


def board_scene(axis: Sequence[float], degrees: float, centre: Sequence[float]) -> Dict[str, Any]:
    """A scene of the work surface and the built-in scene's marker board (codes 1 to 12) at another pose."""
    k = np.asarray(axis) / np.linalg.norm(axis)
    cross = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    angle = np.radians(degrees)
    pose = np.eye(4)
    pose[:3, :3] = np.eye(3) + np.sin(angle) * cross + (1 - np.cos(angle)) * cross @ cross
    pose[:3, 3] = centre
    markers = [{"code": 1 + i, "position": [-42 + 28 * (i % 4), 28 - 28 * (i // 4)], "angle_deg": 23 * i}
               for i in range(12)]
    return {"version": 1, "objects": [
        {"kind": "plane", "position": [0, 0, 0], "size": [1200, 1000], "surface": {"albedo": 0.55, "texture": 0.04}},
        {"kind": "marker_board", "pose": pose.tolist(), "size": [128, 96, 1], "dot_radius": 3, "markers": markers}]}


def grey(image: PyZemb.Image) -> np.ndarray:
    """An image's pixels as one contiguous grey byte per pixel."""
    pixels = np.asarray(image)
    return np.ascontiguousarray(pixels.mean(axis=2).round().astype(np.uint8) if pixels.ndim == 3 else pixels)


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

    # The X1 Mini as an external camera of the X2 Pro: three views of the board in three poses.
    views: List[Tuple[PyZemb.Image, PyZemb.PointMap, np.ndarray]] = []
    with tempfile.TemporaryDirectory() as folder:
        for i, board in enumerate(BOARD_POSES):
            scene = pathlib.Path(folder) / f"board{i}.json"
            scene.write_text(json.dumps(board_scene(*board)))
            zemb_virtual.load_scene(scene)
            view_image, view_points, _, _ = capture(X2_PRO, cover=True)
            views.append((view_image, view_points, grey(capture(X1_MINI)[0])))
    zemb_virtual.load_scene(None)  # the built-in scene again
    height, width = np.asarray(mini_image).shape[:2]
    (image1, points1, external1), (image2, points2, external2), (image3, points3, external3) = views
    found, values, rms = PyZemb.GetExternalCameraExtrinsicMatrix(
        image1, points1, external1, image2, points2, external2, image3, points3, external3,
        width, height, mini_matrix, mini_distortion)
    if not found:
        raise SystemExit(f"external camera not registered: {PyZemb.GetLastErrorMessage()}")
    extrinsic = np.reshape(values, (4, 4))
    print(f"external camera: reprojection error {rms:.4f} px; X2 Pro -> X1 Mini translation "
          f"{np.round(extrinsic[:3, 3], 2)} mm")

    # The X2 Pro's points as the X1 Mini sees them, against what the Mini measured itself.
    pro_image, pro_points, _, _ = capture(X2_PRO, cover=True)
    seen = PyZemb.GetExternalCameraPointMap(pro_points, width, height, mini_matrix, mini_distortion, values)
    both = np.isfinite(np.asarray(seen)[..., 2]) & np.isfinite(np.asarray(mini_points)[..., 2])
    difference = np.abs(np.asarray(seen)[both][:, 2] - np.asarray(mini_points)[both][:, 2])
    print(f"X2 Pro points in the X1 Mini's view: {both.mean():.0%} of its pixels, depth difference to its own "
          f"measurement median {np.median(difference):.3f} mm")
    PyZemb.PointMapDestroy(seen)
finally:
    PyZemb.SystemShutdown()

"""Error of a virtual device's capture against the scene it looked at: for every measured pixel, the
distance of the measured point to the true surface, taken from a noise-free render of the same camera
(its point and normal at that pixel: the distance along the true normal, which is the distance to the
surface where it is locally flat)."""
from __future__ import annotations

import dataclasses
import threading
from typing import Dict, Tuple

import numpy as np
import numpy.typing as npt

import PyZemb



@dataclasses.dataclass
class ErrorMap:
    error: npt.NDArray[np.float64]  # (h, w) mm, NaN where not compared
    statistics: Dict[str, float]

    @property
    def compared(self) -> npt.NDArray[np.bool_]:
        return np.isfinite(self.error)


Surface = Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]  # points and unit normals (h, w, 3)


def rendered_surface(serial: str, camera: "PyZemb.CameraID") -> Surface:
    """The true surface seen by `camera` of the device at its catalogue (cold) pose, in that camera's frame."""
    import zemb_virtual

    rendered = zemb_virtual.render(serial, camera, noisy=False)
    try:
        return np.array(rendered.point_map), np.array(rendered.point_map.GetNormalDataPtr())
    finally:
        rendered.release()


def carried(surface: Surface, serial: str, camera: "PyZemb.CameraID",
            device_now: npt.NDArray[np.float64]) -> Surface:
    """The cold render `surface` in the frame of `camera` as the device is now (pose `device_now`): a warm
    device has drifted from its catalogue pose."""
    import zemb_virtual

    # The device frame is its left camera's: its catalogue pose is the device's cold pose.
    cold_device = zemb_virtual.camera_pose(serial, PyZemb.CameraID_Left)
    cold_camera = zemb_virtual.camera_pose(serial, camera)
    # World points seen from the cold camera, then from the camera where the drifted device holds it.
    to_now = np.linalg.inv(cold_camera) @ cold_device @ np.linalg.inv(device_now) @ cold_camera
    rotation, shift = to_now[:3, :3], to_now[:3, 3]
    points, normals = surface
    return points @ rotation.T + shift, normals @ rotation.T


def device_pose(serial: str) -> npt.NDArray[np.float64]:
    from zemb_virtual import cameras

    return np.array(cameras.device_pose(serial), dtype=np.float64)


class TruthCache:
    """The true surface per scene, device, camera and device pose. A noise-free render costs about twice
    an X1 capture and is the same for every capture of one pose, so it is made once; only the last
    scene's renders and the last poses are kept (each is tens of megabytes)."""

    POSES_KEPT = 4

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._scene = -1
        self._renders: Dict[Tuple[str, int], Surface] = {}
        self._carried: Dict[Tuple[str, int, bytes], Surface] = {}

    def surface(self, scene: int, serial: str, camera: "PyZemb.CameraID",
                device_now: npt.NDArray[np.float64]) -> Surface:
        """The true surface for scene number `scene` (a new number drops the renders of the last)."""
        with self._lock:
            if scene != self._scene:
                self._scene, self._renders, self._carried = scene, {}, {}
            key = (serial, int(camera))
            if key not in self._renders:
                self._renders[key] = rendered_surface(serial, camera)
            posed = key + (np.ascontiguousarray(device_now).tobytes(),)
            if posed not in self._carried:
                while len(self._carried) >= self.POSES_KEPT:
                    del self._carried[next(iter(self._carried))]
                self._carried[posed] = carried(self._renders[key], serial, camera, device_now)
            return self._carried[posed]


def error_against(points: npt.NDArray[np.float64], true_points: npt.NDArray[np.float64],
                  true_normals: npt.NDArray[np.float64]) -> ErrorMap:
    """Per-pixel distance of `points` to the surface through `true_points` with `true_normals`."""
    if points.shape != true_points.shape:
        raise ValueError(f"a point map of {points.shape[1]} x {points.shape[0]} cannot be compared with a "
                         f"truth of {true_points.shape[1]} x {true_points.shape[0]}")
    error = np.abs(np.einsum("hwk,hwk->hw", points - true_points, true_normals))
    measured = np.isfinite(points).all(axis=-1)
    compared = np.isfinite(error)
    values = error[compared]
    statistics: Dict[str, float] = {"measured": float(measured.sum()), "compared": float(values.size),
                                    "without truth": float((measured & ~compared).sum())}
    if values.size:
        statistics.update({"mean": float(values.mean()), "rms": float(np.sqrt(np.mean(values ** 2))),
                           "median": float(np.median(values)), "p95": float(np.percentile(values, 95)),
                           "max": float(values.max())})
    return ErrorMap(error, statistics)


def describe(statistics: Dict[str, float]) -> str:
    """The statistics as a short Markdown table."""
    rows = [f"| measured points | {int(statistics['measured']):,} |",
            f"| compared with the truth | {int(statistics['compared']):,} |"]
    if statistics["without truth"]:
        rows.append(f"| where the true surface is hidden | {int(statistics['without truth']):,} |")
    for key, label in (("mean", "mean"), ("rms", "RMS"), ("median", "median"), ("p95", "95th percentile"),
                       ("max", "largest")):
        if key in statistics:
            rows.append(f"| {label} | {statistics[key]:.4f} mm |")
    return "| error against the truth | |\n|---|---|\n" + "\n".join(rows)

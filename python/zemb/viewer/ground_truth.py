"""Error of a virtual device's capture against the scene it looked at: for every measured pixel, the
distance of the measured point to the true surface, taken from a noise-free render of the same camera
(its point and normal at that pixel: the distance along the true normal, which is the distance to the
surface where it is locally flat)."""
from __future__ import annotations

import dataclasses
from typing import Dict, Optional, Tuple

import numpy as np
import numpy.typing as npt

import PyZemb

import zemb


@dataclasses.dataclass
class ErrorMap:
    error: npt.NDArray[np.float64]  # (h, w) mm, NaN where not compared
    statistics: Dict[str, float]

    @property
    def compared(self) -> npt.NDArray[np.bool_]:
        return np.isfinite(self.error)


def true_surface(serial: str,
                 camera: "PyZemb.CameraID") -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """Points and unit normals (h, w, 3) of the true surface seen by `camera` of the device, in that
    camera's frame as the device is now: the render is of the device at its catalogue (cold) pose, and a
    warm device has drifted from it, so the render is carried into the drifted frame."""
    import zemb_virtual
    from zemb_virtual import cameras

    rendered = zemb_virtual.render(serial, camera, noisy=False)
    try:
        points = np.array(rendered.point_map)
        normals = np.array(rendered.point_map.GetNormalDataPtr())
    finally:
        rendered.release()
    # The device frame is its left camera's: its catalogue pose is the device's cold pose.
    cold_device = zemb_virtual.camera_pose(serial, PyZemb.CameraID_Left)
    device_now = np.array(cameras.device_pose(serial))
    cold_camera = zemb_virtual.camera_pose(serial, camera)
    # World points seen from the cold camera, then from the camera where the drifted device holds it.
    to_now = np.linalg.inv(cold_camera) @ cold_device @ np.linalg.inv(device_now) @ cold_camera
    rotation, shift = to_now[:3, :3], to_now[:3, 3]
    return points @ rotation.T + shift, normals @ rotation.T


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


def frame_error(frame: zemb.Frame, serial: str, reference: Optional["PyZemb.CameraID"] = None) -> ErrorMap:
    """The error map of a zemb.Frame captured by the virtual device `serial`; `reference` is the camera
    whose frame the points are in (the left one unless an X2 chose the right)."""
    camera = reference if reference is not None else PyZemb.CameraID_Left
    true_points, true_normals = true_surface(serial, camera)
    points = np.asarray(frame.points, dtype=np.float64)
    return error_against(points, true_points, true_normals)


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

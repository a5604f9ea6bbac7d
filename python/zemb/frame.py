"""Captures kept as NumPy arrays: Frame and capture()."""
from __future__ import annotations

import dataclasses
import pathlib
import time
from typing import Any, Optional, Union, cast

import numpy as np
import numpy.typing as npt

import PyZemb

from .cameras import device_info_of
from .device_clock import device_capture_time
from .errors import check
from .options import CaptureOptions, options_to_dict

Array = npt.NDArray[Any]


@dataclasses.dataclass(eq=False)
class Frame:
    """One capture, held in NumPy arrays that the frame owns: it stays valid after its camera is
    destroyed and the library shut down.

    The maps share the reference camera's pixel grid (an X2's left camera): `points` and `normals` are
    (h, w, 3) float64 in millimetres in that camera's frame, NaN where nothing was measured; `depth` and
    `confidence` (h, w) float64; `correspondence` (h, w, 2) for an X2. `image` is (h, w) uint8 for a mono
    sensor or (h, w, 3) RGB. `intrinsics` is the 3x3 camera matrix, `distortion` k1, k2, p1, p2, k3, and
    `extrinsics` the 4x4 matrix the camera reports (an X1: camera to projector; an X2: the left camera
    in the device frame); the `_right` ones are an X2's other camera. `device` holds the device
    information (enumerations as integers), `options` the capture options ({} when the capture used the
    camera's current ones, which the library does not report), `timestamp` the capture's end in seconds
    since the epoch, `device_time` the capture's end on the device's own clock in seconds (None where the
    library does not tell it).
    """

    kind: str
    image: Array
    points: Array
    depth: Array
    confidence: Array
    intrinsics: Array
    distortion: Array
    extrinsics: Array
    device: dict[str, Any]
    options: dict[str, Any]
    timestamp: float
    normals: Optional[Array] = None
    correspondence: Optional[Array] = None
    image_right: Optional[Array] = None
    intrinsics_right: Optional[Array] = None
    distortion_right: Optional[Array] = None
    extrinsics_right: Optional[Array] = None
    device_time: Optional[float] = None

    @property
    def height(self) -> int:
        return int(self.points.shape[0])

    @property
    def width(self) -> int:
        return int(self.points.shape[1])

    def valid_mask(self) -> Array:
        """(h, w) bool: the pixels with a measured point."""
        return np.asarray(np.isfinite(self.points).all(axis=2))

    def valid_points(self) -> Array:
        """(n, 3) float64: the measured points in row order."""
        return self.points[self.valid_mask()]

    def valid_colors(self) -> Array:
        """(n, 3) float64 in 0..1: the image's colour of each measured point (grey repeated for a mono
        image)."""
        return self.colors_at(self.valid_mask())

    def colors_at(self, mask: Array) -> Array:
        """(n, 3) float64 in 0..1: the image's colour at the pixels of the (h, w) bool `mask`."""
        pixels = self.image[mask].astype(np.float64) / 255.0
        return np.repeat(pixels[:, None], 3, axis=1) if pixels.ndim == 1 else pixels

    def valid_normals(self) -> Optional[Array]:
        """(n, 3) float64: the normal of each measured point, or None when the capture computed none."""
        return None if self.normals is None else self.normals[self.valid_mask()]

    def to_open3d(self) -> Any:
        """An open3d.geometry.PointCloud of the measured points with their colours and (when captured)
        normals; a point whose normal could not be estimated gets the zero vector, as Open3D takes no
        NaN. Needs the open3d package."""
        from .open3d_views import point_cloud

        return point_cloud(self)

    def to_open3d_rgbd(self) -> Any:
        """An open3d.geometry.RGBDImage of the image and the depth map, in mm (docs/frames.md)."""
        from .open3d_views import rgbd_image

        return rgbd_image(self)

    def open3d_intrinsics(self) -> Any:
        """The reference camera as an open3d.camera.PinholeCameraIntrinsic (no distortion)."""
        from .open3d_views import pinhole_intrinsic

        return pinhole_intrinsic(self)

    def save(self, path: Union[str, "pathlib.Path"], compress: bool = False) -> None:
        """Writes the frame to one .npz file (docs/frames.md), whole or not at all. With `compress`, a
        smaller file: deflated, the point, normal and correspondence maps in float32, empty maps left out."""
        from .frame_file import save_frame

        save_frame(self, path, compress)

    @classmethod
    def load(cls, path: Union[str, "pathlib.Path"]) -> "Frame":
        """The frame in a file written by save(); FrameFileError for a file that is not a sound one."""
        from .frame_file import load_frame

        return load_frame(path)


def _image(image: PyZemb.Image) -> Array:
    pixels = np.array(check(image))
    if image.GetType() == PyZemb.ImageTypeEnum.BGR8:
        pixels = np.ascontiguousarray(pixels[..., ::-1])
    return pixels


def _record(value: Any) -> dict[str, Any]:
    """A library record's properties as a dictionary, enumerations as integers."""
    result: dict[str, Any] = {}
    for name, member in vars(type(value)).items():
        if isinstance(member, property):
            field = getattr(value, name)
            result[name] = int(field) if hasattr(type(field), "__members__") else field
    return result


def _calibration(camera: Any, *cid: Any) -> tuple[Array, Array, Array]:
    matrix, distortion = check(camera.GetIntrinsicParameters(*cid))
    extrinsics = check(camera.GetExtrinsicMatrix(*cid))
    return (np.array(matrix, dtype=np.float64).reshape(3, 3), np.array(distortion, dtype=np.float64),
            np.array(extrinsics, dtype=np.float64).reshape(4, 4))


def capture(camera: Union[PyZemb.X1, PyZemb.X2], options: Optional[CaptureOptions] = None) -> Frame:
    """Captures in 3-D with `options` (the camera kind's option record; None for the camera's current
    options) and returns a Frame of copies. ZembError when the camera fails."""
    if isinstance(camera, PyZemb.X2):
        return _capture_x2(camera, cast(Optional[PyZemb.X2_CaptureOptions], options))
    if isinstance(camera, PyZemb.X1):
        x1_options = cast(Optional[PyZemb.X1_CaptureOptions], options)
        check(camera.Capture() if x1_options is None else camera.Capture(x1_options))
        return _frame("X1", camera, _image(camera.GetImage()), _calibration(camera), x1_options)
    raise TypeError(f"capture needs a PyZemb.X1 or PyZemb.X2, not {type(camera).__name__}")


def _capture_x2(camera: PyZemb.X2, options: Optional[PyZemb.X2_CaptureOptions]) -> Frame:
    check(camera.Capture() if options is None else camera.Capture(options))
    # The maps are in the frame of the camera the options name (the left one by default); its image and
    # calibration go with them, the other camera's beside them.
    left, right = PyZemb.CameraID.CameraID_Left, PyZemb.CameraID.CameraID_Right
    reference = left if options is None or options.transform_to_camera != right else right
    other = right if reference == left else left
    frame = _frame("X2", camera, _image(camera.GetImage(reference)), _calibration(camera, reference), options)
    frame.correspondence = np.array(check(camera.GetCorrespondMap()))
    frame.image_right = _image(camera.GetImage(other))
    frame.intrinsics_right, frame.distortion_right, frame.extrinsics_right = _calibration(camera, other)
    return frame


def _frame(kind: str, camera: Union[PyZemb.X1, PyZemb.X2], image: Array, calibration: tuple[Array, Array, Array],
           options: Optional[CaptureOptions]) -> Frame:
    """The frame of the capture `camera` just made: its maps, with the image and calibration given."""
    timestamp = time.time()
    point_map = check(camera.GetPointMap())
    normal_data = point_map.GetNormalDataPtr()
    normals = np.array(normal_data) if normal_data.IsValid() else None
    if normals is not None and not np.isfinite(normals).any():
        normals = None  # the capture computed none: the library leaves them NaN
    info = device_info_of(camera)
    return Frame(
        kind=kind, image=image, points=np.array(point_map),
        normals=normals,
        depth=np.array(check(camera.GetDepthMap())), confidence=np.array(check(camera.GetConfidenceMap())),
        intrinsics=calibration[0], distortion=calibration[1], extrinsics=calibration[2],
        device=_record(info) if info is not None else {},
        options=options_to_dict(options) if options is not None else {},
        timestamp=timestamp, device_time=device_capture_time(camera))

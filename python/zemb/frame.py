"""Captures kept as NumPy arrays: Frame and capture()."""
from __future__ import annotations

import dataclasses
import pathlib
import time
from typing import Any, Optional, Union, cast

import numpy as np

import PyZemb

from .camera_settings import current_options, option_ranges
from .cameras import device_info_of
from .device_clock import device_capture_time
from .errors import check
from .frame_file import Array, load_frame, save_frame
from .options import CaptureOptions, options_to_dict

CAMERAS = {"left": PyZemb.CameraID.CameraID_Left, "right": PyZemb.CameraID.CameraID_Right}
PARTNERS = {"left": "right", "right": "left"}


@dataclasses.dataclass(eq=False)
class Frame:
    """One capture, held in NumPy arrays that the frame owns: it stays valid after its camera is
    destroyed and the library shut down.

    The maps share the reference camera's pixel grid (an X1's camera; an X2's `reference`, "left" or
    "right"): `points` and `normals` are (h, w, 3) float64 in millimetres in that camera's frame, NaN
    where nothing was measured; `depth` and `confidence` (h, w) float64; `correspondence` (h, w, 2) for an
    X2. `image`, `intrinsics` (3x3), `distortion` (k1, k2, p1, p2, k3) and `extrinsics` (4x4, as the
    camera reports it: an X1's camera to projector; an X2's camera in the device frame) are the
    reference camera's; the `_partner` ones are an X2's other camera (`image_right` and the like name
    the right camera's, whichever holds it). `device` holds the device information (enumerations as
    integers), `options` the capture options, `ranges` the exposure time, gain and gamma ranges the
    device accepts ({} for a frame saved before frames held them), `timestamp` the capture's end in
    seconds since the epoch, `device_time` the capture's end on the device's own clock in seconds (None
    where the library does not tell it).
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
    reference: Optional[str] = None  # an X2's: "left" or "right"
    ranges: dict[str, list[float]] = dataclasses.field(default_factory=dict)
    image_partner: Optional[Array] = None
    intrinsics_partner: Optional[Array] = None
    distortion_partner: Optional[Array] = None
    extrinsics_partner: Optional[Array] = None
    device_time: Optional[float] = None

    @property
    def partner(self) -> Optional[str]:
        """An X2's other camera, "left" or "right"; None for an X1."""
        return None if self.reference is None else PARTNERS[self.reference]

    def _of_right(self, name: str) -> Optional[Array]:
        value: Optional[Array] = getattr(self, name if self.reference == "right" else name + "_partner")
        return value if self.kind == "X2" else None

    @property
    def image_right(self) -> Optional[Array]:
        """An X2's right camera's image (`image` or `image_partner`); None for an X1."""
        return self._of_right("image")

    @property
    def intrinsics_right(self) -> Optional[Array]:
        return self._of_right("intrinsics")

    @property
    def distortion_right(self) -> Optional[Array]:
        return self._of_right("distortion")

    @property
    def extrinsics_right(self) -> Optional[Array]:
        """The right camera's pose in the device frame (the left camera's): the stereo pose."""
        return self._of_right("extrinsics")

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
        smaller file: deflated, the maps in float32, maps that hold nothing left out."""
        save_frame({field.name: getattr(self, field.name) for field in dataclasses.fields(self)}, path, compress)

    @classmethod
    def load(cls, path: Union[str, "pathlib.Path"]) -> "Frame":
        """The frame in a file written by save(); FrameFileError for a file that is not a sound one."""
        return cls(**load_frame(path))


def copy_of(library_object: Any) -> Array:
    """A NumPy copy of an image's or map's library memory. Through a memoryview, because NumPy turns a
    refused export (the camera destroyed by another thread meanwhile) into a 0-d object array instead of
    raising: this raises BufferError."""
    with memoryview(library_object) as view:
        return np.array(view)


def _image(image: PyZemb.Image) -> Array:
    pixels = copy_of(check(image))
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
    options, read from the camera first) and returns a Frame of copies. ZembError when the camera
    fails."""
    if not isinstance(camera, (PyZemb.X1, PyZemb.X2)):
        raise TypeError(f"capture needs a PyZemb.X1 or PyZemb.X2, not {type(camera).__name__}")
    # With the options in hand, the frame knows its reference camera rather than guessing it: the
    # capture is given exactly the options it records.
    used = current_options(camera) if options is None else options
    if isinstance(camera, PyZemb.X2):
        return _capture_x2(camera, cast(PyZemb.X2_CaptureOptions, used))
    check(camera.Capture(cast(PyZemb.X1_CaptureOptions, used)))
    return _frame("X1", camera, _image(camera.GetImage()), _calibration(camera), used)


def _capture_x2(camera: PyZemb.X2, options: PyZemb.X2_CaptureOptions) -> Frame:
    check(camera.Capture(options))
    # The maps are in the frame of the camera the options name; its image and calibration go with them,
    # the other camera's beside them.
    reference = next((name for name, cid in CAMERAS.items() if cid == options.transform_to_camera), None)
    if reference is None:
        raise ValueError(f"transform_to_camera {options.transform_to_camera!r} names neither X2 camera")
    here, there = CAMERAS[reference], CAMERAS[PARTNERS[reference]]
    frame = _frame("X2", camera, _image(camera.GetImage(here)), _calibration(camera, here), options)
    frame.reference = reference
    frame.correspondence = copy_of(check(camera.GetCorrespondMap()))
    frame.image_partner = _image(camera.GetImage(there))
    frame.intrinsics_partner, frame.distortion_partner, frame.extrinsics_partner = _calibration(camera, there)
    return frame


def _frame(kind: str, camera: Union[PyZemb.X1, PyZemb.X2], image: Array, calibration: tuple[Array, Array, Array],
           options: CaptureOptions) -> Frame:
    """The frame of the capture `camera` just made: its maps, with the image and calibration given."""
    timestamp = time.time()
    point_map = check(camera.GetPointMap())
    normal_data = point_map.GetNormalDataPtr()
    normals = copy_of(normal_data) if normal_data.IsValid() else None
    if normals is not None and not np.isfinite(normals).any():
        normals = None  # the capture computed none: the library leaves them NaN
    info = device_info_of(camera)
    return Frame(
        kind=kind, image=image, points=copy_of(point_map),
        normals=normals,
        depth=copy_of(check(camera.GetDepthMap())), confidence=copy_of(check(camera.GetConfidenceMap())),
        intrinsics=calibration[0], distortion=calibration[1], extrinsics=calibration[2],
        device=_record(info) if info is not None else {},
        options=options_to_dict(options), ranges=option_ranges(camera),
        timestamp=timestamp, device_time=device_capture_time(camera))

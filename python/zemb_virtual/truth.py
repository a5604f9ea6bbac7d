"""Ground truth of the virtual devices: where their cameras and projectors are, and renders of any camera
into new PyZemb handles, noisy or noise-free."""
from __future__ import annotations

import ctypes
import dataclasses
from typing import Optional

import numpy as np
import PyZemb

from . import handles
from ._library import Pose, Words, check, function, integer_range, require_fits, text
from .release import release_unviewed


class Exposure(ctypes.Structure):
    """One exposure's settings, in the units of the capture options; Exposure() holds the defaults."""
    _fields_ = [("exposure_time", ctypes.c_int32), ("projector_brightness", ctypes.c_int32),
                ("gain", ctypes.c_double), ("gamma", ctypes.c_double), ("scan_times", ctypes.c_int32),
                ("light_contrast_threshold", ctypes.c_int32), ("projector_color", ctypes.c_uint32),
                ("projector_lights_image", ctypes.c_int32)]

    def __init__(self, **settings: float) -> None:
        super().__init__()
        check(_default_exposure(ctypes.byref(self)))
        types = {field[0]: field[1] for field in self._fields_}
        for name, value in settings.items():
            if name not in types:
                raise TypeError(f"Exposure has no setting {name!r}")
            value = int(value) if name == "projector_color" else value
            bounds = integer_range(types[name])
            if bounds is not None:  # ctypes would keep only the field's low bits
                require_fits(f"Exposure {name}", value, bounds)
            setattr(self, name, value)


assert ctypes.sizeof(Exposure) == 40

_words = ctypes.POINTER(ctypes.c_uint32)
_default_exposure = function("zemb_virtual_default_exposure", ctypes.c_int, ctypes.POINTER(Exposure))
_camera_pose = function("zemb_virtual_camera_pose", ctypes.c_int, ctypes.c_char_p, ctypes.c_uint32, Pose)
_projector_pose = function("zemb_virtual_projector_pose", ctypes.c_int, ctypes.c_char_p, Pose)
_render = function("zemb_virtual_render", ctypes.c_int, ctypes.c_char_p, ctypes.c_uint32, ctypes.POINTER(Exposure),
                   ctypes.c_int, _words, _words, _words, _words)
_render_into = function("zemb_virtual_render_into", ctypes.c_int, ctypes.c_char_p, ctypes.c_uint32,
                        ctypes.POINTER(Exposure), ctypes.c_int, _words, _words, _words, _words)


_render_patterns = function("zemb_virtual_render_patterns", ctypes.c_int, ctypes.c_char_p, ctypes.c_uint32,
                            ctypes.POINTER(Exposure), ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t,
                            ctypes.c_int * 3)


def render_patterns(serial_number: str, camera: PyZemb.CameraID = PyZemb.CameraID_Left,
                    exposure: Optional[Exposure] = None, noisy: bool = False) -> np.ndarray:
    """The pattern pictures of one Normal measurement as the camera sees them, (count, height, width) uint8:
    fully lit, dark, the Gray-code bits of the half fringe period (most significant first), four phase
    steps (docs/virtual.md, "Pattern pictures", gives every mode's sequence)."""
    size = (ctypes.c_int * 3)()
    settings = None if exposure is None else ctypes.byref(exposure)
    check(_render_patterns(text(serial_number), int(camera), settings, int(noisy), None, 0, size))
    pictures = np.empty((size[0], size[2], size[1]), dtype=np.uint8)
    check(_render_patterns(text(serial_number), int(camera), settings, int(noisy), pictures.ctypes.data,
                           pictures.nbytes, size))
    return pictures


def camera_pose(serial_number: str, camera: PyZemb.CameraID = PyZemb.CameraID_Left) -> np.ndarray:
    """4 x 4 transform of the camera's frame (x right, y down, z forward; mm) into the world."""
    pose = Pose()
    check(_camera_pose(text(serial_number), int(camera), pose))
    return np.array(pose[:]).reshape(4, 4)


def projector_pose(serial_number: str) -> np.ndarray:
    """4 x 4 transform of the device's projector frame into the world."""
    pose = Pose()
    check(_projector_pose(text(serial_number), pose))
    return np.array(pose[:]).reshape(4, 4)


@dataclasses.dataclass
class Render:
    """New handles of one render; each belongs to the caller: release() (or PyZemb.ImageDestroy,
    PyZemb.PointMapDestroy and zemb_virtual.maps.release_map) frees them."""
    image: PyZemb.Image
    point_map: PyZemb.PointMap
    depth: PyZemb.DepthMap
    confidence: PyZemb.ConfidenceMap

    def release(self) -> None:
        """Frees all four handles, or none of them (BufferError) while a NumPy array or memoryview of
        any of them is alive."""
        from .maps import releaser

        release_unviewed("Render.release", "this render's image and maps",
                         [(self.image, None), (self.point_map, None), (self.depth, releaser(self.depth)),
                          (self.confidence, releaser(self.confidence))])


def render(serial_number: str, camera: PyZemb.CameraID = PyZemb.CameraID_Left, exposure: Optional[Exposure] = None,
           noisy: bool = False) -> Render:
    """One exposure of `camera` of the device at its catalogue pose, into new handles: a Mono8 image
    (RGB8 for an extra camera), a PointsNormals point map (mm, camera frame, NaN where nothing is
    measured), a depth map and a confidence map. `noisy` draws noise from the next seed of the sequence
    (none while noise is switched off). The system must be up."""
    out = [Words() for _ in range(4)]
    check(_render(text(serial_number), int(camera), None if exposure is None else ctypes.byref(exposure),
                  int(noisy), *out))
    return Render(handles.wrap(PyZemb.Image, out[0]), handles.wrap(PyZemb.PointMap, out[1]),
                  handles.wrap(PyZemb.DepthMap, out[2]), handles.wrap(PyZemb.ConfidenceMap, out[3]))


def render_into(serial_number: str, camera: PyZemb.CameraID = PyZemb.CameraID_Left,
                exposure: Optional[Exposure] = None, noisy: bool = False, image: Optional[PyZemb.Image] = None,
                point_map: Optional[PyZemb.PointMap] = None, depth: Optional[PyZemb.DepthMap] = None,
                confidence: Optional[PyZemb.ConfidenceMap] = None) -> None:
    """The same render into existing handles of the camera's size (a Mono8 or RGB8 image, a point map, a
    depth map, a confidence map); those not given are not rendered."""
    def ref(obj: Optional[handles.AnyHandle]) -> Optional[ctypes.Array[ctypes.c_uint32]]:
        return None if obj is None else handles.as_words(obj)

    check(_render_into(text(serial_number), int(camera), None if exposure is None else ctypes.byref(exposure),
                       int(noisy), ref(image), ref(point_map), ref(depth), ref(confidence)))

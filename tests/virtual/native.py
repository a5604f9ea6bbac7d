"""The virtual library reached beneath the binding layer through ctypes, for what the bindings cannot
express: images and point maps over the caller's memory, raw and forged handles. Maps made without a
camera come from zemb_virtual, as raw handles here. The library is the one PyZemb loads (same file, so the
same instance and the same tables)."""
import ctypes

import numpy as np
import PyZemb
import zemb_virtual
from zemb_virtual import handles

from conftest import LIBRARY

lib = ctypes.CDLL(str(LIBRARY))


class Handle(ctypes.Structure):
    _fields_ = [("slot", ctypes.c_uint32), ("generation", ctypes.c_uint32)]


class Size(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32)]


def _function(symbol, restype, *argtypes):
    function = getattr(lib, symbol)
    function.restype = restype
    function.argtypes = list(argtypes)
    return function


_ref = ctypes.POINTER(Handle)
_error_code = _function("_ZN4Zemb12GetLastErrorEv", ctypes.c_int)
_error_message = _function("_ZN4Zemb19GetLastErrorMessageEv", ctypes.c_char_p)


def last_error():
    return _error_code(), _error_message().decode()


def _view(address, ctype, shape):
    """NumPy view of library memory at `address`; None for a null address."""
    if not address:
        return None
    return np.ctypeslib.as_array(ctypes.cast(address, ctypes.POINTER(ctype)), shape=shape)


# Images
_image_create = _function("_ZN4Zemb5Image6CreateENS_9ImageType4EnumENS_4SizeEPhb", Handle, ctypes.c_uint32, Size,
                          ctypes.c_void_p, ctypes.c_bool)
_image_data = _function("_ZNK4Zemb5Image10GetDataPtrEv", ctypes.c_void_p, _ref)
_image_size = _function("_ZNK4Zemb5Image7GetSizeEv", Size, _ref)
_image_type = _function("_ZNK4Zemb5Image7GetTypeEv", ctypes.c_uint32, _ref)
image_valid = _function("_ZNK4Zemb5Image7IsValidEv", ctypes.c_bool, _ref)
image_save = _function("_ZNK4Zemb5Image9SaveImageEPKc", ctypes.c_bool, _ref, ctypes.c_char_p)
image_destroy = _function("_ZN4Zemb5Image7DestroyES0_b", None, Handle, ctypes.c_bool)


def _create(function, kind, width, height, data, own_memory):
    """Over the library's memory when `data` is None, else over or from `data`, a C-contiguous array that
    the caller keeps alive when own_memory is False."""
    return function(kind, Size(width, height), None if data is None else data.ctypes.data, own_memory)


def image_create(image_type, width, height, data=None, own_memory=True):
    """`data`: uint8 pixels."""
    return _create(_image_create, image_type, width, height, data, own_memory)


def image_pixels(handle):
    """View of every pixel byte, (h, w, bytes per pixel: 1 for Mono8, 3 for RGB8 and BGR8)."""
    size = _image_size(handle)
    channels = 1 if _image_type(handle) == 1 else 3
    return _view(_image_data(handle), ctypes.c_uint8, (size.height, size.width, channels))


# Point maps
_point_map_create = _function("_ZN4Zemb8PointMap6CreateENS_12PointMapType4EnumENS_4SizeEPdb", Handle,
                              ctypes.c_uint32, Size, ctypes.c_void_p, ctypes.c_bool)
_point_map_size = _function("_ZNK4Zemb8PointMap7GetSizeEv", Size, _ref)
_point_data = _function("_ZN4Zemb8PointMap15GetPointDataPtrEv", ctypes.c_void_p, _ref)
_normal_data = _function("_ZN4Zemb8PointMap16GetNormalDataPtrEv", ctypes.c_void_p, _ref)
point_map_save = _function("_ZN4Zemb8PointMap4SaveEPKcNS_12PointMapUnit4EnumEbRKNS_5ImageE", ctypes.c_bool, _ref,
                           ctypes.c_char_p, ctypes.c_uint32, ctypes.c_bool, _ref)
point_map_destroy = _function("_ZN4Zemb8PointMap7DestroyES0_b", None, Handle, ctypes.c_bool)


def point_map_create(map_type, width, height, data=None, own_memory=True):
    """`data`: float64 points, then normals for PointsNormals."""
    return _create(_point_map_create, map_type, width, height, data, own_memory)


def point_map_values(handle):
    """(points, normals) views, (h, w, 3) each; normals None when the map has none."""
    size = _point_map_size(handle)
    shape = (size.height, size.width, 3)
    return _view(_point_data(handle), ctypes.c_double, shape), _view(_normal_data(handle), ctypes.c_double, shape)


# Depth, confidence and correspondence maps, made without a camera
class ScalarMap:
    """One kind of map: its maker and releaser (zemb_virtual) and its operations, on raw handles."""

    def __init__(self, kind, mangled, channels):
        self.channels = channels
        self._kind = getattr(PyZemb, mangled)
        self._make = getattr(zemb_virtual, f"create_{kind}_map")
        prefix = f"_ZN4Zemb{len(mangled)}{mangled}"
        self.is_valid = _function(prefix + "7IsValidEv", ctypes.c_bool, _ref)
        self.get_size = _function(prefix + "7GetSizeEv", Size, _ref)
        self._data = _function(prefix + "10GetDataPtrEv", ctypes.c_void_p, _ref)

    def create(self, width, height):
        """(status, Handle)."""
        try:
            return 0, Handle(*handles.words(self._make(width, height)))
        except zemb_virtual.ZembVirtualError as refused:
            return refused.code, Handle(0, 0)

    def release(self, handle):
        try:
            zemb_virtual.release_map(handles.wrap(self._kind, (ctypes.c_uint32 * 2)(handle.slot, handle.generation)))
            return 0
        except zemb_virtual.ZembVirtualError as refused:
            return refused.code

    def values(self, handle):
        size = self.get_size(handle)
        shape = (size.height, size.width) + ((self.channels,) if self.channels > 1 else ())
        return _view(self._data(handle), ctypes.c_double, shape)


DEPTH = ScalarMap("depth", "DepthMap", 1)
CONFIDENCE = ScalarMap("confidence", "ConfidenceMap", 1)
CORRESPOND = ScalarMap("correspond", "CorrespondMap", 2)
save_depth_map = _function("_ZN4Zemb8DepthMap12SaveDepthMapEPKcb", ctypes.c_bool, _ref, ctypes.c_char_p,
                           ctypes.c_bool)

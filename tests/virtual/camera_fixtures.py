"""Cameras of the built-in catalogue for the virtual suite, with the devices' hardware state (faults,
heat, cover, clock) put back after each test: that state belongs to the device and outlives cameras."""
import pytest

from zemb_virtual import cameras as hardware

X1_MINI = "ZX1M2103A017"  # USB, colour, no cover, 1280 x 1024
X2_PRO = "ZX2P2011B042"   # GigE, mono, cover, 2048 x 1536, usable as an X1 on either camera

ERROR_NOT_FOUND, ERROR_NOT_SUPPORTED, ERROR_INVALID_HANDLE, ERROR_INVALID_ARGUMENT = -5, -6, -3, -4
ERROR_FILE, ERROR_BAD_FORMAT, ERROR_NOT_OPEN, ERROR_BUSY = -8, -9, -10, -11
ERROR_DISCONNECTED, ERROR_OVERHEATED, ERROR_CAPTURE_FAILED, ERROR_NO_DATA = -12, -13, -14, -15


def restore(serial):
    hardware.replug(serial)
    hardware.fail_captures(serial, 0)
    hardware.add_heat(serial, -1000)
    hardware.set_real_timing(False)
    hardware.set_device_pose(serial, None)


def open_camera(zemb, serial, camid=None):
    device = zemb.SystemFindDevice(serial)
    camera = zemb.X1.Create(device) if camid is None else zemb.X1.Create(device, camid)
    assert camera.Open() is True, zemb.GetLastErrorMessage()
    return camera


@pytest.fixture
def devices(system):
    """The library up, both devices' hardware as new before and after (cameras go with the shutdown)."""
    for serial in (X1_MINI, X2_PRO):
        restore(serial)
    yield system
    for serial in (X1_MINI, X2_PRO):
        restore(serial)


@pytest.fixture
def mini(devices):
    """An open X1 on the X1 Mini."""
    return open_camera(devices, X1_MINI)


@pytest.fixture
def pro(devices):
    """An open X1 on the X2 Pro's left camera, its cover open."""
    camera = open_camera(devices, X2_PRO)
    assert camera.OpenProtectiveCoverAsync() is True
    hardware.advance_clock(2)
    return camera


def last_error(zemb):
    return zemb.GetLastError(), zemb.GetLastErrorMessage()


def truth(serial):
    """The noise-free points and normals that the device's left camera sees at its catalogue pose, as
    (h, w, 3) arrays (NaN where nothing is measured)."""
    import numpy as np

    import zemb_virtual

    render = zemb_virtual.render(serial)
    points = render.point_map
    values = np.array(points), np.array(points.GetNormalDataPtr())
    render.release()
    return values


def captured(zemb, camera):
    """Copies of the frame after a capture: points, normals, image, depth, confidence."""
    import numpy as np

    points = camera.GetPointMap()
    return (np.array(points), np.array(points.GetNormalDataPtr()), np.array(camera.GetImage()),
            np.array(camera.GetDepthMap()), np.array(camera.GetConfidenceMap()))


def patch_masks(camera, serial=X1_MINI, cid=None):
    """Pixels of the built-in scene's dark and shiny patches (2 mm inside their edges) seen by `camera`, an
    open X1 on the left camera of the device, or an open X2's camera `cid`, at its catalogue pose: each
    pixel's ray cut with the patches' plane."""
    import cv2
    import numpy as np

    import zemb_virtual

    if cid is None:
        pose = zemb_virtual.camera_pose(serial)
        _, k, distortion = camera.GetIntrinsicParameters()
    else:
        pose = zemb_virtual.camera_pose(serial, cid)
        _, k, distortion = camera.GetIntrinsicParameters(cid)
    size = camera.GetCameraResolution()[1]
    w, h = size.width, size.height
    pixels = np.stack(np.meshgrid(np.arange(w), np.arange(h)), axis=-1).reshape(-1, 1, 2).astype(np.float64)
    rays = cv2.undistortPoints(pixels, np.array(k).reshape(3, 3), np.array(distortion)).reshape(h, w, 2)
    rays = np.concatenate([rays, np.ones((h, w, 1))], axis=-1) @ pose[:3, :3].T
    t = (0.05 - pose[2, 3]) / rays[..., 2]
    world = pose[:3, 3] + rays * t[..., None]
    inside = lambda cx, cy: (np.abs(world[..., 0] - cx) < 23) & (np.abs(world[..., 1] - cy) < 10)  # noqa: E731
    return {"dark": inside(-60, -22), "shiny": inside(60, -22)}

"""The built-in devices' calibration as their catalogue states it, their true optics (which the renders
see through, and which differ from that calibration by its errors), and an independent pinhole-and-
distortion projection, for checking renders against the world."""
import numpy as np

X1_MINI = "ZX1M2103A017"
X2_PRO = "ZX2P2011B042"
X1_MINI_LEFT = dict(fx=1851.6, fy=1850.9, cx=639.2, cy=511.7, k=(-0.0724, 0.1103, 0.00031, -0.00022, -0.0197),
                    width=1280, height=1024)


def from_intrinsics(matrix, distortion):
    """The camera of a camera matrix (9 values, row by row) and distortion (k1 k2 p1 p2 k3) as a library
    reports them, in the form that project() takes."""
    return dict(fx=matrix[0], fy=matrix[4], cx=matrix[2], cy=matrix[5], k=tuple(distortion))


def true_camera(serial, camera=None):
    """The true optics of a device's camera (the left one by default) at its present heat, in the form
    that project() takes: what the renderer sees through, the truth to check a render's pixels against."""
    import PyZemb
    import zemb_virtual

    matrix, distortion = zemb_virtual.camera_optics(serial, PyZemb.CameraID_Left if camera is None else camera)
    return from_intrinsics(matrix.ravel(), distortion)


def to_camera(pose, world):
    """World points (..., 3) into the frame of a camera whose pose (camera -> world) is given."""
    rotation, origin = pose[:3, :3], pose[:3, 3]
    return (np.asarray(world) - origin) @ rotation


def project(camera, points):
    """Pixel positions (..., 2) of camera-frame points (..., 3) through pinhole and Brown-Conrady distortion."""
    k1, k2, p1, p2, k3 = camera["k"]
    x, y = points[..., 0] / points[..., 2], points[..., 1] / points[..., 2]
    r2 = x * x + y * y
    radial = 1 + k1 * r2 + k2 * r2 ** 2 + k3 * r2 ** 3
    xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x)
    yd = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y
    return np.stack([camera["fx"] * xd + camera["cx"], camera["fy"] * yd + camera["cy"]], axis=-1)

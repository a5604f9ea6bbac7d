"""A Frame handed to Open3D: its point cloud, its RGB-D image and its camera's intrinsics. Open3D is
optional; each call imports it and names the package when it is missing."""
from __future__ import annotations

import importlib
from typing import TYPE_CHECKING, Any

import numpy as np

if TYPE_CHECKING:
    from .frame import Frame


def open3d(what: str) -> Any:
    try:
        return importlib.import_module("open3d")
    except ImportError as error:
        raise ImportError(f"Frame.{what} needs the open3d package (pip install open3d)") from error


def point_cloud(frame: "Frame") -> Any:
    """An open3d.geometry.PointCloud of the measured points (mm) with their colours and, when captured,
    normals; the validity mask is computed once for all three."""
    o3d = open3d("to_open3d")
    mask = frame.valid_mask()
    cloud = o3d.geometry.PointCloud()
    cloud.points = o3d.utility.Vector3dVector(frame.points[mask])
    cloud.colors = o3d.utility.Vector3dVector(frame.colors_at(mask))
    if frame.normals is not None:
        normals = frame.normals[mask]
        cloud.normals = o3d.utility.Vector3dVector(np.where(np.isfinite(normals), normals, 0.0))
    return cloud


def pinhole_intrinsic(frame: "Frame") -> Any:
    """An open3d.camera.PinholeCameraIntrinsic of the frame's reference camera (its size and camera matrix;
    Open3D has no lens distortion)."""
    o3d = open3d("open3d_intrinsics")
    k = frame.intrinsics
    return o3d.camera.PinholeCameraIntrinsic(frame.width, frame.height, float(k[0, 0]), float(k[1, 1]),
                                             float(k[0, 2]), float(k[1, 2]))


def rgbd_image(frame: "Frame") -> Any:
    """An open3d.geometry.RGBDImage of the frame's image (RGB; a mono image's grey repeated) and its depth
    map in mm (float32, 0 where nothing was measured), kept in mm: depth_scale 1 and no truncation."""
    o3d = open3d("to_open3d_rgbd")
    image = frame.image if frame.image.ndim == 3 else np.repeat(frame.image[..., None], 3, axis=2)
    colour = o3d.geometry.Image(np.ascontiguousarray(image, dtype=np.uint8))
    depth_mm = np.where(np.isfinite(frame.depth), frame.depth, 0.0).astype(np.float32)
    depth = o3d.geometry.Image(np.ascontiguousarray(depth_mm))
    return o3d.geometry.RGBDImage.create_from_color_and_depth(
        colour, depth, depth_scale=1.0, depth_trunc=float(np.finfo(np.float32).max), convert_rgb_to_intensity=False)

"""zemb_virtual: controls and ground truth of the virtual Zemb camera library, in Python.

Pure Python over the libZemb.so.1 that PyZemb loaded (ctypes), wrapping the library's virtual.h:

- catalogue: load a device catalogue;
- scene: load a scene, move its objects, read its markers and circle grids and its surfaces as triangles;
- truth: camera and projector poses, renders of any camera into new PyZemb handles;
- optics: the true optics of cameras and projectors, which their reported calibration only approximates;
- noise: the seed, the zero-noise switch, render threads;
- maps: depth, confidence and correspondence maps made without a camera;
- cameras: the devices' hardware: unplugging, failed captures, heat, the device clock, real timing, and
  their poses (set_device_pose: a camera on a robot).

Failures raise ZembVirtualError with the library's code and message. docs/virtual.md has the details.
"""
from . import cameras
from .cameras import set_device_pose
from ._library import ZembVirtualError
from .catalogue import load_catalogue
from .maps import create_confidence_map, create_correspond_map, create_depth_map, release_map
from .optics import camera_optics, projector_optics, stereo_pose
from .noise import (bounce_enabled, noise_enabled, render_threads, seed, set_bounce, set_noise, set_render_threads,
                    set_seed)
from .scene import CircleGrid, Marker, circle_grids, load_scene, markers, scene_triangles, set_object_pose
from .truth import Exposure, Render, camera_pose, projector_pose, render, render_into, render_patterns

__all__ = ["cameras", "set_device_pose", "ZembVirtualError", "load_catalogue", "create_depth_map",
           "create_confidence_map", "create_correspond_map", "release_map", "seed", "set_seed", "set_noise",
           "set_bounce", "bounce_enabled",
           "noise_enabled", "set_render_threads", "render_threads", "load_scene", "set_object_pose", "markers",
           "circle_grids", "scene_triangles", "Marker", "CircleGrid", "Exposure", "Render", "render", "render_into",
           "render_patterns", "camera_pose", "projector_pose", "camera_optics", "projector_optics", "stereo_pose"]

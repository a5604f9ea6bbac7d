"""Concave scenes for the light that bounces between surfaces: a V-groove whose faces open towards the
camera and an open bin on the table, with their true surfaces to measure captures against."""
import json

import numpy as np

import zemb_virtual


def groove(angle_deg=90.0, albedo=0.9, width=100.0, length=240.0):
    """Two faces meeting along the world y axis at the table, opening upwards by `angle_deg`: objects for
    a scene file, and the faces as (point, unit normal) planes."""
    half = np.radians(angle_deg) / 2
    objects, planes = [], []
    for side in (-1, 1):
        # The face leaves the corner line at `half` from the vertical, on its side.
        along = np.array([side * np.sin(half), 0.0, np.cos(half)])
        normal = np.array([-side * np.cos(half), 0.0, np.sin(half)])
        centre = along * width / 2
        pose = np.eye(4)
        pose[:3, 0], pose[:3, 1], pose[:3, 2] = along, [0, side, 0], normal
        pose[:3, 3] = centre
        objects.append({"kind": "plane", "name": f"face{side:+d}", "pose": pose.tolist(),
                        "size": [width, length], "surface": {"albedo": albedo}})
        planes.append((np.zeros(3), normal))
    return objects, planes


def bin_(inner=(120.0, 90.0), depth=60.0, wall=4.0, albedo=0.8):
    """An open box standing on a table: floor and four walls. Objects, the inner faces as planes (point,
    unit normal into the bin), and the inner edges where they meet as lines (point, unit direction)."""
    ix, iy = inner[0] / 2, inner[1] / 2
    surface = {"albedo": albedo}
    objects = [{"kind": "plane", "name": "table", "position": [0, 0, 0], "size": [0, 0], "surface": {"albedo": 0.5}},
               {"kind": "box", "name": "floor", "position": [0, 0, wall / 2],
                "size": [inner[0] + 2 * wall, inner[1] + 2 * wall, wall], "surface": surface}]
    for sx, sy, size in ((1, 0, [wall, inner[1] + 2 * wall, depth]), (-1, 0, [wall, inner[1] + 2 * wall, depth]),
                         (0, 1, [inner[0], wall, depth]), (0, -1, [inner[0], wall, depth])):
        objects.append({"kind": "box", "name": "wall", "surface": surface, "size": size,
                        "position": [sx * (ix + wall / 2), sy * (iy + wall / 2), wall + depth / 2]})
    planes = [(np.array([0, 0, wall]), np.array([0.0, 0, 1])),
              (np.array([ix, 0, 0]), np.array([-1.0, 0, 0])), (np.array([-ix, 0, 0]), np.array([1.0, 0, 0])),
              (np.array([0, iy, 0]), np.array([0, -1.0, 0])), (np.array([0, -iy, 0]), np.array([0, 1.0, 0]))]
    lines = [(np.array([0, sy * iy, wall]), np.array([1.0, 0, 0])) for sy in (-1, 1)]
    lines += [(np.array([sx * ix, 0, wall]), np.array([0, 1.0, 0])) for sx in (-1, 1)]
    lines += [(np.array([sx * ix, sy * iy, 0]), np.array([0, 0, 1.0])) for sx in (-1, 1) for sy in (-1, 1)]
    return objects, planes, lines


def load(objects, folder):
    path = folder / "scene.json"
    path.write_text(json.dumps({"version": 1, "objects": objects}))
    zemb_virtual.load_scene(path)


def to_world(points, serial, camera=None):
    """Camera-frame points (h, w, 3) in the world, NaN kept."""
    pose = np.array(zemb_virtual.camera_pose(serial) if camera is None else zemb_virtual.camera_pose(serial, camera))
    return points @ pose[:3, :3].T + pose[:3, 3]


def surface_error(world, planes):
    """Each point's distance from the nearest of the planes (NaN where no point)."""
    distances = np.stack([np.abs((world - p) @ n) for p, n in planes])
    return np.min(distances, axis=0)


def corner_distance(world, lines):
    """Each point's distance from the nearest of the lines (point, unit direction)."""
    distances = []
    for p, d in lines:
        apart = world - p
        distances.append(np.linalg.norm(apart - (apart @ d)[..., None] * d, axis=-1))
    return np.min(np.stack(distances), axis=0)

"""Noise-free renders against the world they show: points on the analytic surfaces, the work surface at
the depth the device pose gives, and every point projecting back to its own pixel."""
import json

import numpy as np
import pytest

from edges import near_edges, neighbourhood
from camera_model import X1_MINI, X1_MINI_LEFT, project, to_camera, true_camera

PRIMITIVES = {"version": 1, "objects": [
    {"kind": "plane", "position": [0, 0, 0], "size": [0, 0]},
    {"kind": "box", "position": [-70, -40, 15], "rotation_deg": [0, 0, 30], "size": [40, 30, 30]},
    {"kind": "box", "position": [70, 50, 10], "rotation_deg": [25, 10, 0], "size": [50, 40, 20]},
    {"kind": "sphere", "position": [40, -50, 22], "radius": 22},
    {"kind": "cylinder", "position": [-60, 60, 18], "rotation_deg": [0, 30, 0], "radius": 15, "height": 36},
]}


def rotation(rx, ry, rz):
    """The scene format's rotation: about x, then y, then z (degrees)."""
    a, b, c = np.radians([rx, ry, rz])
    x = np.array([[1, 0, 0], [0, np.cos(a), -np.sin(a)], [0, np.sin(a), np.cos(a)]])
    y = np.array([[np.cos(b), 0, np.sin(b)], [0, 1, 0], [-np.sin(b), 0, np.cos(b)]])
    z = np.array([[np.cos(c), -np.sin(c), 0], [np.sin(c), np.cos(c), 0], [0, 0, 1]])
    return z @ y @ x


def distance_to_surface(obj, world):
    """Unsigned distance of world points to the surface of one object of PRIMITIVES."""
    local = (world - obj["position"]) @ rotation(*obj.get("rotation_deg", [0, 0, 0]))
    if obj["kind"] == "plane":
        return np.abs(local[:, 2])
    if obj["kind"] == "sphere":
        return np.abs(np.linalg.norm(local, axis=1) - obj["radius"])
    if obj["kind"] == "box":
        half = np.array(obj["size"]) / 2
        q = np.abs(local) - half
        outside = np.linalg.norm(np.maximum(q, 0), axis=1)
        return np.abs(outside + np.minimum(q.max(axis=1), 0))
    radial = np.hypot(local[:, 0], local[:, 1]) - obj["radius"]
    q = np.stack([radial, np.abs(local[:, 2]) - obj["height"] / 2], axis=1)
    return np.abs(np.linalg.norm(np.maximum(q, 0), axis=1) + np.minimum(q.max(axis=1), 0))


@pytest.fixture
def primitives_scene(system, tmp_path):
    import zemb_virtual

    path = tmp_path / "primitives.json"
    path.write_text(json.dumps(PRIMITIVES))
    zemb_virtual.load_scene(path)
    yield zemb_virtual
    zemb_virtual.load_scene(None)


def world_points(zv, render, serial=X1_MINI):
    points = np.array(render.point_map).reshape(-1, 3)
    measured = points[np.isfinite(points[:, 2])]
    pose = zv.camera_pose(serial)
    return measured @ pose[:3, :3].T + pose[:3, 3]


def test_measured_points_lie_on_the_analytic_surfaces(primitives_scene):
    """Exactly, but for the pixels beside an edge, a shadow or a crease between two objects: they are
    sampled over their area and blend what they see."""
    zv = primitives_scene
    render = zv.render(X1_MINI, noisy=False)
    try:
        world = world_points(zv, render)
        assert len(world) > 500_000
        each = np.array([distance_to_surface(obj, world) for obj in PRIMITIVES["objects"]])
        distances = each.min(axis=0)
        depth = np.array(render.depth)
        measured = np.isfinite(np.array(render.point_map)[..., 2])
        objects = np.full(depth.shape, -1.0)
        objects[measured] = each.argmin(axis=0)
        creases = neighbourhood(objects, np.minimum) != neighbourhood(objects, np.maximum)
        edges = (near_edges(depth, np.array(render.image)) | creases)[measured]
        assert distances[~edges].max() < 1e-6
        assert 0 < (distances > 1e-6).mean() < 0.01 and np.all(edges[distances > 1e-6])
        # Every object shows up.
        for obj in PRIMITIVES["objects"][1:]:
            assert (distance_to_surface(obj, world) < 1e-6).sum() > 1000
    finally:
        render.release()


def test_work_surface_lies_at_the_depth_of_the_x1_mini_pose(system):
    import zemb_virtual as zv

    pose = zv.camera_pose(X1_MINI)
    np.testing.assert_array_equal(pose, [[1, 0, 0, 0], [0, -1, 0, 0], [0, 0, -1, 450], [0, 0, 0, 1]])
    render = zv.render(X1_MINI, noisy=False)
    try:
        depth = np.array(render.depth)
        world = world_points(zv, render)
        on_surface = np.abs(world[:, 2]) < 1e-9
        assert on_surface.mean() > 0.5
        # Looking straight down from 450 mm, every surface point is 450 mm deep; the corners see the surface.
        points = np.array(render.point_map).reshape(-1, 3)
        surface_depths = points[np.isfinite(points[:, 2])][on_surface, 2]
        np.testing.assert_allclose(surface_depths, 450.0, atol=1e-9)
        for row, column in [(5, 5), (5, 1274), (1018, 1274)]:
            assert depth[row, column] == pytest.approx(450.0, abs=1e-9)
    finally:
        render.release()


def test_each_point_projects_back_to_its_own_pixel(system):
    import zemb_virtual as zv

    render = zv.render(X1_MINI, noisy=False)
    try:
        points = np.array(render.point_map)
        rows, columns = np.nonzero(np.isfinite(points[..., 2]))
        # The truth's points, through the optics the renderer sees through.
        pixels = project(true_camera(X1_MINI), points[rows, columns])
        error = np.hypot(pixels[:, 0] - columns, pixels[:, 1] - rows)
        assert len(error) > 500_000 and error.max() < 1e-6
    finally:
        render.release()


def test_unmeasured_pixels_hold_nan_points_zero_depth_and_confidence(system):
    import zemb_virtual as zv

    render = zv.render(X1_MINI, noisy=False)
    try:
        points, depth = np.array(render.point_map), np.array(render.depth)
        confidence = np.array(render.confidence)
        missing = ~np.isfinite(points[..., 2])
        assert missing.any() and (~missing).any()
        assert (depth[missing] == 0).all() and (confidence[missing] == 0).all()
        assert (depth[~missing] > 0).all() and (confidence[~missing] > 0).all()
        np.testing.assert_array_equal(depth[~missing], points[..., 2][~missing])
        normals = np.array(render.point_map.GetNormalDataPtr())
        np.testing.assert_allclose(np.linalg.norm(normals[~missing], axis=1), 1.0, atol=1e-12)
        assert ((normals * points).sum(axis=2)[~missing] < 0).all()  # facing the camera
    finally:
        render.release()

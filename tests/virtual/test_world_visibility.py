"""A point is measured only where the camera sees it and the projector lights it: points of the work
surface in a tall box's projector shadow, or behind it from the camera, are not measured."""
import json

import numpy as np
import pytest

from camera_model import X1_MINI, X1_MINI_LEFT, project, to_camera

BOX_CENTRE, BOX_HALF = np.array([0.0, 0.0, 40.0]), np.array([20.0, 20.0, 40.0])


def segment_hits_box(start, end):
    """Whether segments start -> end (n, 3) pass through the box (slab test)."""
    d = end - start
    with np.errstate(divide="ignore", invalid="ignore"):
        t0 = (BOX_CENTRE - BOX_HALF - start) / d
        t1 = (BOX_CENTRE + BOX_HALF - start) / d
    near = np.nanmax(np.minimum(t0, t1), axis=1)
    far = np.nanmin(np.maximum(t0, t1), axis=1)
    return (near <= far) & (far > 1e-9) & (near < 1 - 1e-9)


@pytest.fixture
def tall_box(system, tmp_path):
    import zemb_virtual as zv

    path = tmp_path / "box.json"
    path.write_text(json.dumps({"version": 1, "objects": [
        {"kind": "plane", "position": [0, 0, 0], "size": [0, 0]},
        {"kind": "box", "position": BOX_CENTRE.tolist(), "size": (2 * BOX_HALF).tolist()}]}))
    zv.load_scene(path)
    render = zv.render(X1_MINI, noisy=False)
    points = np.array(render.point_map).copy()
    render.release()
    yield zv, points
    zv.load_scene(None)


def test_surface_points_in_projector_shadow_or_hidden_are_not_measured(tall_box):
    zv, points = tall_box
    camera_pose, projector_pose = zv.camera_pose(X1_MINI), zv.projector_pose(X1_MINI)
    xs, ys = np.meshgrid(np.arange(-120, 120, 0.5), np.arange(-100, 100, 0.5))
    surface = np.stack([xs.ravel(), ys.ravel(), np.zeros(xs.size)], axis=1)
    surface = surface[np.any(np.abs(surface[:, :2]) > BOX_HALF[:2] + 0.5, axis=1)]  # not under the box
    shadowed = segment_hits_box(surface, np.broadcast_to(projector_pose[:3, 3], surface.shape))
    hidden = segment_hits_box(surface, np.broadcast_to(camera_pose[:3, 3], surface.shape))
    pixels = project(X1_MINI_LEFT, to_camera(camera_pose, surface))
    columns, rows = np.round(pixels).astype(int).T
    # Keep points whose pixel centre is near them (away from shadow edges by more than a pixel's footprint).
    near = np.hypot(*(pixels - np.round(pixels)).T) < 0.2
    measured = np.isfinite(points[rows, columns, 2])
    assert shadowed[near].sum() > 100 and hidden[near].sum() > 100
    lit_and_seen = near & ~shadowed & ~hidden
    # Edges: a shadow boundary within a footprint of the point could flip its pixel; there are few.
    edge = np.zeros_like(near)
    for dx, dy in [(0.3, 0), (-0.3, 0), (0, 0.3), (0, -0.3)]:
        moved = surface + [dx, dy, 0]
        edge |= segment_hits_box(moved, np.broadcast_to(projector_pose[:3, 3], surface.shape)) != shadowed
        edge |= segment_hits_box(moved, np.broadcast_to(camera_pose[:3, 3], surface.shape)) != hidden
    assert not measured[near & shadowed & ~hidden & ~edge].any()
    assert measured[lit_and_seen & ~edge].all()
    # Hidden surface points are not what the pixel shows: the box is, nearer.
    behind = near & hidden & ~edge
    assert (points[rows[behind], columns[behind], 2] < 449).all()

"""The scene as triangles (zemb_virtual.scene_triangles): every shape of the scene, placed by its pose,
closed where the shape is a solid, its curved surfaces cut into flats within 0.01 mm of them."""
import json

import numpy as np
import pytest

FLATNESS = 0.01
FLOAT_SLACK = 1e-3  # float vertices a few hundred mm from the origin

POSE = {"position": [30, -20, 15], "rotation_deg": [10, -25, 40]}


def rotation(ax, ay, az):
    """The scene file's rotation: about x, then y, then z (degrees)."""
    cx, sx, cy, sy, cz, sz = (f(np.radians(a)) for a in (ax, ay, az) for f in (np.cos, np.sin))
    rx = np.array([[1, 0, 0], [0, cx, -sx], [0, sx, cx]])
    ry = np.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    rz = np.array([[cz, -sz, 0], [sz, cz, 0], [0, 0, 1]])
    return rz @ ry @ rx


def local(points):
    """World points in the frame of an object placed at POSE."""
    return (points - POSE["position"]) @ rotation(*POSE["rotation_deg"])


# Each kind, and how far a point of its own frame lies from its surface (for points on or inside it).
SHAPES = [
    ({"kind": "box", "size": [50, 30, 20]}, lambda p: np.max(np.abs(p) - [25, 15, 10], axis=1), True),
    ({"kind": "plane", "size": [80, 60]}, lambda p: np.where(np.all(np.abs(p[:, :2]) <= [40 + 1e-3, 30 + 1e-3], 1),
                                                             p[:, 2], np.inf), False),
    ({"kind": "cylinder", "radius": 20, "height": 40},
     lambda p: np.maximum(np.hypot(p[:, 0], p[:, 1]) - 20, np.abs(p[:, 2]) - 20), True),
    ({"kind": "sphere", "radius": 25}, lambda p: np.linalg.norm(p, axis=1) - 25, True),
    ({"kind": "sphere", "radius": 400}, lambda p: np.linalg.norm(p, axis=1) - 400, True),
    ({"kind": "sphere", "radius": 0.5}, lambda p: np.linalg.norm(p, axis=1) - 0.5, True),
]


@pytest.fixture
def zv(system):
    import zemb_virtual

    yield zemb_virtual
    zemb_virtual.load_scene(None)


def load(zv, tmp_path, *objects):
    path = tmp_path / "scene.json"
    path.write_text(json.dumps({"version": 1, "objects": [dict(obj, **POSE) for obj in objects]}))
    zv.load_scene(path)
    return zv.scene_triangles()


def edges(triangles):
    return np.sort(np.concatenate([triangles[:, [0, 1]], triangles[:, [1, 2]], triangles[:, [2, 0]]]), axis=1)


@pytest.mark.parametrize("shape, distance, solid", SHAPES, ids=lambda x: x.get("kind") if isinstance(x, dict) else "")
def test_each_kind_lies_on_its_surface_where_its_pose_puts_it(zv, tmp_path, shape, distance, solid):
    """Vertices on the surface; the triangles' centres and their edges' middles within 0.01 mm of it (the
    points of a flat farthest from a curved surface lie near them); a solid closed, every edge shared by
    exactly two triangles; nothing degenerate."""
    vertices, triangles = load(zv, tmp_path, shape)
    assert vertices.dtype == np.float32 and triangles.dtype == np.uint32 and triangles.max() < len(vertices)
    corners = local(vertices.astype(float))
    np.testing.assert_array_less(np.abs(distance(corners)), FLOAT_SLACK)
    at = corners[triangles]
    for inner in (at.mean(axis=1), (at + np.roll(at, 1, axis=1)).reshape(-1, 3) / 2):
        np.testing.assert_array_less(np.abs(distance(inner)), FLATNESS + FLOAT_SLACK)
    area = np.linalg.norm(np.cross(at[:, 1] - at[:, 0], at[:, 2] - at[:, 0]), axis=1)
    assert area.min() > 0
    _, shared = np.unique(edges(triangles), axis=0, return_counts=True)
    assert set(shared) == ({2} if solid else {1, 2})


def test_meshes_keep_their_triangles_and_shapes_follow_one_another(zv, tmp_path):
    """A mesh (PLY) after a box: the box's 8 corners, then the mesh's vertices placed by its pose and its
    faces as the file gives them, indices shifted past the box's."""
    corners = np.array([[0, 0, 0], [10, 0, 0], [0, 10, 0], [0, 0, 10]], float)
    faces = [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)]
    (tmp_path / "tetra.ply").write_text(
        "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 4\nproperty list uchar int vertex_indices\nend_header\n"
        + "".join(" ".join(map(str, c)) + "\n" for c in corners) + "".join(f"3 {a} {b} {c}\n" for a, b, c in faces))
    vertices, triangles = load(zv, tmp_path, {"kind": "box", "size": [2, 2, 2]}, {"kind": "mesh", "file": "tetra.ply"})
    assert (len(vertices), len(triangles)) == (8 + 4, 12 + 4)
    np.testing.assert_allclose(local(vertices[8:].astype(float)), corners, atol=FLOAT_SLACK)
    np.testing.assert_array_equal(triangles[12:], np.array(faces) + 8)


def test_the_built_in_scene_has_every_shape(zv):
    """The built-in scene: all of it over the work surface's 1200 x 1000 mm, up to the top of the sphere
    at 50 mm."""
    vertices, triangles = zv.scene_triangles()
    assert np.isfinite(vertices).all()
    assert (np.abs(vertices[:, :2]) <= [600, 500]).all()
    assert vertices[:, 2].max() == pytest.approx(50, abs=FLOAT_SLACK)
    _, shared = np.unique(edges(triangles), axis=0, return_counts=True)
    assert set(shared) == {1, 2}  # closed solids beside the flat surface and patches

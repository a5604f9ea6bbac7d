"""Scene files: every kind of object, meshes from STL and PLY where the file puts them, ZEMB_SCENE at
SystemInit, and bad files refused with their reasons, changing nothing."""
import json
import os
import subprocess
import sys

import numpy as np
import pytest

from camera_model import X1_MINI, X1_MINI_LEFT, project, to_camera
from conftest import MODULE_DIR, ROOT

EXAMPLE = ROOT / "examples" / "scene.json"


@pytest.fixture
def zv(system):
    import zemb_virtual

    yield zemb_virtual
    zemb_virtual.load_scene(None)


def depth_at(zv, render, world):
    """The rendered depth at the pixel where a world point is seen, and the point's true depth."""
    local = to_camera(zv.camera_pose(X1_MINI), world)
    u, v = np.round(project(X1_MINI_LEFT, local)).astype(int)
    return np.array(render.depth)[v, u], local[2]


def point_at(zv, render, world):
    """The rendered world point at the pixel where a world point is seen."""
    pose = zv.camera_pose(X1_MINI)
    u, v = np.round(project(X1_MINI_LEFT, to_camera(pose, world))).astype(int)
    return pose[:3, :3] @ np.array(render.point_map)[v, u] + pose[:3, 3]


def test_example_scene_shows_every_kind_where_the_file_puts_it(zv):
    kinds = {obj["kind"] for obj in json.loads(EXAMPLE.read_text())["objects"]}
    assert kinds == {"plane", "box", "cylinder", "sphere", "marker_board", "circle_grid", "mesh"}
    zv.load_scene(EXAMPLE)
    assert sorted(m.code for m in zv.markers()) == [1, 2, 3, 4, 5, 6]
    (grid,) = zv.circle_grids()
    assert (grid.rows, grid.columns, grid.spacing, grid.radius) == (4, 6, 10.0, 2.5)
    np.testing.assert_allclose(grid.centres[0, 0], [80 - 25, 60 + 15, 2])
    render = zv.render(X1_MINI, noisy=False)
    try:
        # Tops of the primitives: box 40 high, cylinder 50, sphere top at 40.
        for top in ([-110, -70, 40], [-50, -80, 50], [0, -75, 40]):
            measured, truth = depth_at(zv, render, np.array(top, float))
            assert measured == pytest.approx(truth, abs=0.05)
        # The STL pyramid's -y flank: 30 high at its apex (50, -75), falling 1.5 mm per mm outwards.
        x, y, z = point_at(zv, render, np.array([50, -75 - 4, 30 - 1.5 * 4]))
        assert z == pytest.approx(30 - 1.5 * (-75 - y), abs=1e-6) and abs(x - 50) < 1
        # The PLY ramp turned by 90 degrees about (110, -60): rises 16 mm over 40 mm along the world's y.
        x, y, z = point_at(zv, render, np.array([110, -60 + 10, 16 * 30 / 40]))
        assert z == pytest.approx(16 * (y - (-60 - 20)) / 40, abs=1e-6) and abs(x - 110) < 1
        # The OBJ nut: 12 mm high at its middle.
        measured, truth = depth_at(zv, render, np.array([0, -20, 12.0]))
        assert measured == pytest.approx(truth, abs=1e-6)
    finally:
        render.release()


def test_zemb_scene_names_the_scene_of_system_init():
    script = (f"import sys; sys.path.insert(0, {str(MODULE_DIR)!r})\n"
              "import PyZemb, zemb_virtual as zv\n"
              "up = PyZemb.SystemInit(); why = PyZemb.GetLastErrorMessage()\n"
              "print(up, len(zv.markers()), why)\n")
    for scene, expected in [(str(EXAMPLE), "True 6 "), ("", "True 12 "), ("/no/such/scene.json", "False 12 SystemInit: scene")]:
        env = dict(os.environ, ZEMB_SCENE=scene)
        out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True, env=env).stdout
        assert out.startswith(expected)


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(text if isinstance(text, str) else json.dumps(text))
    return path


PLANE = {"kind": "plane", "position": [0, 0, 0], "size": [100, 100]}

BAD_SCENES = [
    ("syntax", '{"version": 1, "objects": [', "not valid JSON"),
    ("version", {"version": 2, "objects": []}, "version: 2 is outside 1 to 1"),
    ("unknown kind", {"version": 1, "objects": [dict(PLANE, kind="cone")]}, 'objects[0].kind: unknown kind "cone"'),
    ("unknown field", {"version": 1, "objects": [dict(PLANE, colour=1)]}, "objects[0].colour: unknown field"),
    ("missing mesh", {"version": 1, "objects": [{"kind": "mesh", "file": "nowhere.stl", "position": [0, 0, 0]}]},
     "objects[0].file: cannot open: No such file or directory"),
    ("mesh kind", {"version": 1, "objects": [{"kind": "mesh", "file": "scene.json", "position": [0, 0, 0]}]},
     "objects[0].file: a mesh file is .stl, .obj or .ply"),
    ("bad pose", {"version": 1, "objects": [{"kind": "plane", "size": [100, 100],
                                             "pose": [[1, 0, 0, 0], [0, 2, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]}]},
     "objects[0].pose: not a rigid transform"),
    ("both poses", {"version": 1, "objects": [dict(PLANE, pose=np.eye(4).tolist())]},
     "objects[0].pose: give either pose or position"),
    ("negative size", {"version": 1, "objects": [{"kind": "box", "position": [0, 0, 0], "size": [1, -1, 1]}]},
     "objects[0].size[1]"),
    ("albedo", {"version": 1, "objects": [dict(PLANE, surface={"albedo": 1.5})]}, "objects[0].surface.albedo"),
    ("marker off board", {"version": 1, "objects": [{"kind": "marker_board", "position": [0, 0, 0], "size": [16, 16, 1],
                                                     "dot_radius": 3, "markers": [{"code": 1, "position": [0, 0]}]}]},
     "objects[0].markers[0]: does not fit on the board"),
    ("code twice", {"version": 1, "objects": [{"kind": "marker_board", "position": [0, 0, 0], "size": [90, 40, 1],
                                               "dot_radius": 3, "markers": [{"code": 1, "position": [-20, 0]},
                                                                            {"code": 1, "position": [20, 0]}]}]},
     "objects[0].markers[1].code: code 1 is printed twice"),
]


@pytest.mark.parametrize("text, message", [case[1:] for case in BAD_SCENES], ids=[case[0] for case in BAD_SCENES])
def test_bad_scene_files_are_refused_with_their_fault_and_change_nothing(zv, tmp_path, text, message):
    path = write(tmp_path, "scene.json", text)
    with pytest.raises(zv.ZembVirtualError) as refused:
        zv.load_scene(path)
    assert refused.value.code == -9  # Error_BadFormat
    assert f'zemb_virtual_load_scene: scene "{path}": ' in refused.value.message
    assert message in refused.value.message
    assert len(zv.markers()) == 12  # still the built-in scene


def test_unreadable_scene_file_is_a_file_error(zv, tmp_path):
    with pytest.raises(zv.ZembVirtualError) as refused:
        zv.load_scene(tmp_path / "missing.json")
    assert refused.value.code == -8 and "cannot open" in refused.value.message

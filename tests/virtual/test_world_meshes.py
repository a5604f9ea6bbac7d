"""Damaged and special mesh files named by a scene: each refused with the object's file and its fault,
the previous scene kept, and never a crash or a hang. The loads run in a child process with a time
bound, since such files used to kill the interpreter inside the mesh importer or block it for ever."""
import json
import os
import struct

import pytest

from conftest import ROOT, run_python

WEDGE = (ROOT / "examples" / "meshes" / "wedge.ply").read_text()
PYRAMID = (ROOT / "examples" / "meshes" / "pyramid.stl").read_text()


def ply(vertices, faces, vertex_count=None, face_count=None):
    """An ascii PLY of `vertices` (rows of x y z) and `faces` (index lists), its header promising the
    given counts (by default the true ones)."""
    lines = ["ply", "format ascii 1.0", f"element vertex {len(vertices) if vertex_count is None else vertex_count}",
             "property float x", "property float y", "property float z",
             f"element face {len(faces) if face_count is None else face_count}",
             "property list uchar int vertex_indices", "end_header"]
    lines += [" ".join(map(str, v)) for v in vertices] + [" ".join(map(str, [len(f), *f])) for f in faces]
    return "\n".join(lines) + "\n"


SQUARE = [(0, 0, 0), (10, 0, 0), (10, 10, 0), (0, 10, 0)]
TWO_TRIANGLES = [(0, 1, 2), (0, 2, 3)]


def binary_ply(face, count=1):
    header = ("ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
              f"property float z\nelement face {count}\nproperty list uchar int vertex_indices\nend_header\n").encode()
    return header + struct.pack("<12f", *[c for v in SQUARE for c in v]) + struct.pack("<B3i", 3, *face)


def binary_stl(count, triangles):
    body = b"".join(struct.pack("<12fH", 0, 0, 1, *[c for v in t for c in v], 0) for t in triangles)
    return b"\0" * 80 + struct.pack("<I", count) + body


DAMAGED = [
    ("ply index -1", "ply", ply(SQUARE, [(0, 1, -1)]), "face 0 names vertex -1"),
    ("ply index 2^31-1", "ply", ply(SQUARE, [(0, 1, 2147483647)]), "face 0 names vertex 2147483647"),
    ("ply index = vertex count", "ply", ply(SQUARE, [(0, 1, 4)]), "face 0 names vertex 4 of 4"),
    ("ply face list short", "ply", WEDGE.rsplit("3 0 5 3", 1)[0], "promises 8 face elements, the file ends after 7"),
    ("ply 2 faces promised, 1 held", "ply", ply(SQUARE, TWO_TRIANGLES[:1], face_count=2),
     "promises 2 face elements, the file ends after 1"),
    ("ply vertex list short", "ply", ply(SQUARE[:3], TWO_TRIANGLES[:1], vertex_count=4), "vertex 3: "),
    ("ply more than promised", "ply", ply(SQUARE, TWO_TRIANGLES, face_count=1), "more than its header promises"),
    ("ply nan vertex", "ply", ply([(0, 0, "nan"), *SQUARE[1:]], TWO_TRIANGLES), "vertex 0 is not a finite number"),
    ("ply no faces", "ply", ply(SQUARE, []), "no triangles"),
    ("ply forged count", "ply", ply(SQUARE, TWO_TRIANGLES, face_count=4000000000), "promises more elements"),
    ("ply unknown header line", "ply", WEDGE.replace("element face", "elephant face"), "not a header line"),
    ("binary ply index -1", "ply", binary_ply((0, 1, -1)), "face 0 names vertex -1"),
    ("binary ply cut", "ply", binary_ply((0, 1, 2))[:-3], "face 0: the file ends inside it"),
    ("binary ply 2 faces promised", "ply", binary_ply((0, 1, 2), count=2), "promises 2 face elements"),
    ("binary stl count too high", "stl", binary_stl(3, [SQUARE[:3], SQUARE[1:]]), "a binary STL of 3 triangles is 234"),
    ("binary stl inf vertex", "stl", binary_stl(1, [[(0, 0, float("inf")), (1, 0, 0), (0, 1, 0)]]),
     "vertex 0 is not a finite number"),
    ("ascii stl cut", "stl", PYRAMID[:len(PYRAMID) // 2], "triangle "),
    ("ascii stl without endsolid", "stl", PYRAMID.rsplit("endsolid", 1)[0], "the file ends before endsolid"),
    ("ascii stl two corners", "stl", "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\n"
     "endfacet\nendsolid s\n", "triangle 0: corner 2 is not a vertex"),
    ("stl too short", "stl", b"\0" * 20, "not an STL file"),
    ("obj index past the end", "obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", "not a readable mesh"),
    ("obj nan vertex", "obj", "v 0 0 nan\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "not a finite number"),
    ("obj no faces", "obj", "v 0 0 0\nv 1 0 0\n", "no faces"),
    ("empty file", "obj", "", "the file is empty"),
]


@pytest.fixture(scope="module")
def refusals(tmp_path_factory):
    """Each damaged mesh loaded through a scene in one child process, after the example scene: what
    load_scene said, and how many markers the scene then had (6 while the example scene stays)."""
    folder = tmp_path_factory.mktemp("meshes")
    scenes = {}
    for name, extension, content, _ in DAMAGED:
        mesh = folder / f"{len(scenes)}.{extension}"
        (mesh.write_bytes if isinstance(content, bytes) else mesh.write_text)(content)
        scene = folder / f"{len(scenes)}.json"
        scene.write_text(json.dumps({"version": 1, "objects": [
            {"kind": "plane", "position": [0, 0, 0], "size": [100, 100]},
            {"kind": "mesh", "file": mesh.name, "position": [0, 0, 0]}]}))
        scenes[name] = str(scene)
    return run_python(f"""
        import json, PyZemb, zemb_virtual as zv
        PyZemb.SystemInit()
        zv.load_scene({str(ROOT / "examples" / "scene.json")!r})
        out = {{}}
        for name, scene in {scenes!r}.items():
            try:
                zv.load_scene(scene)
                out[name] = ["loaded", 0, len(zv.markers())]
            except zv.ZembVirtualError as refused:
                out[name] = [refused.message, refused.code, len(zv.markers())]
        print(json.dumps(out))
    """, timeout=120)


@pytest.mark.parametrize("name, fault", [(case[0], case[3]) for case in DAMAGED], ids=[case[0] for case in DAMAGED])
def test_damaged_meshes_are_refused_with_their_fault_and_keep_the_scene(refusals, name, fault):
    message, code, markers = refusals[name]
    assert "objects[1].file: " in message and fault in message, message
    assert code == -9  # Error_BadFormat
    assert markers == 6  # the example scene is still the one loaded


def test_a_polygon_mesh_in_big_endian_ply_loads(tmp_path):
    """What the strict reader must still accept: a big-endian binary PLY with a quad, extra properties
    and an extra element, and an STL whose binary header begins with "solid"."""
    header = ("ply\nformat binary_big_endian 1.0\ncomment made here\nelement vertex 4\nproperty double x\n"
              "property double y\nproperty double z\nproperty uchar red\nelement face 1\n"
              "property list uchar uint vertex_indices\nproperty float quality\nelement edge 1\n"
              "property int vertex1\nproperty int vertex2\nend_header\n").encode()
    body = b"".join(struct.pack(">3dB", *v, 200) for v in SQUARE) + struct.pack(">B4If", 4, 0, 1, 2, 3, 0.5)
    (tmp_path / "quad.ply").write_bytes(header + body + struct.pack(">2i", 0, 1))
    stl = bytearray(binary_stl(2, [SQUARE[:3], [SQUARE[0], SQUARE[2], SQUARE[3]]]))
    stl[:10] = b"solid quad"
    (tmp_path / "quad.stl").write_bytes(bytes(stl))
    scene = tmp_path / "scene.json"
    scene.write_text(json.dumps({"version": 1, "objects": [
        {"kind": "mesh", "file": "quad.ply", "position": [0, 0, 20]},
        {"kind": "mesh", "file": "quad.stl", "position": [-20, 0, 20]}]}))
    assert run_python(f"""
        import json, PyZemb, zemb_virtual as zv
        PyZemb.SystemInit()
        zv.load_scene({str(scene)!r})
        print(json.dumps(len(zv.markers())))
    """) == 0


def test_a_fifo_as_mesh_is_refused_at_once(tmp_path):
    fifo = tmp_path / "blocked.stl"
    os.mkfifo(fifo)
    scene = tmp_path / "scene.json"
    scene.write_text(json.dumps({"version": 1, "objects": [{"kind": "mesh", "file": fifo.name, "position": [0, 0, 0]}]}))
    out = run_python(f"""
        import json, PyZemb, zemb_virtual as zv
        up, why = PyZemb.SystemInit(), PyZemb.GetLastErrorMessage()
        try:
            zv.load_scene({str(scene)!r})
            loaded = "loaded"
        except zv.ZembVirtualError as refused:
            loaded = refused.message
        print(json.dumps([up, why, loaded]))
    """, timeout=20, ZEMB_SCENE=str(scene))
    assert out[0] is False and "objects[0].file: not a regular file" in out[1]
    assert "objects[0].file: not a regular file" in out[2]

"""The renderer: a full X1 Mini frame of the built-in scene, and of a scene with a 100,000-triangle
mesh, against a memset of the same bytes; two render threads against one; minor page faults per render
into the same buffers."""
import ctypes
import json
import pathlib
import resource
import struct
import tempfile
import timeit

import numpy
import PyZemb
import zemb_virtual as zv

X1_MINI = "ZX1M2103A017"
ROOT = pathlib.Path(__file__).resolve().parents[1]


class Frame:
    """Image, point map with normals, depth and confidence of the X1 Mini's size, reused by every render."""

    def __init__(self):
        size = PyZemb.Size(1280, 1024)
        self.image = PyZemb.ImageCreate(PyZemb.Mono8, size)
        self.point_map = PyZemb.PointMapCreate(PyZemb.PointMapTypeEnum.PointsNormals, size)
        self.depth = zv.create_depth_map(1280, 1024)
        self.confidence = zv.create_confidence_map(1280, 1024)
        self.bytes = 1280 * 1024 * (1 + 24 + 24 + 8 + 8)

    def render(self):
        zv.render_into(X1_MINI, noisy=True, image=self.image, point_map=self.point_map, depth=self.depth,
                       confidence=self.confidence)

    def release(self):
        PyZemb.ImageDestroy(self.image)
        PyZemb.PointMapDestroy(self.point_map)
        zv.release_map(self.depth)
        zv.release_map(self.confidence)


def best(function, number=5, repeat=5):
    return min(timeit.repeat(function, number=number, repeat=repeat)) / number


def memset_time(nbytes):
    block = numpy.empty(nbytes, dtype=numpy.uint8)
    address = block.ctypes.data
    return best(lambda: ctypes.memset(address, 0, nbytes), number=20)


def sphere_stl(path, triangles=100_000):
    """A binary STL of a sphere of radius 30 mm made of `triangles` triangles (latitude-longitude)."""
    rings, segments = 250, triangles // (2 * 250)
    theta = numpy.linspace(0, numpy.pi, rings + 1)
    phi = numpy.linspace(0, 2 * numpy.pi, segments + 1)
    t, p = numpy.meshgrid(theta, phi, indexing="ij")
    v = 30 * numpy.stack([numpy.sin(t) * numpy.cos(p), numpy.sin(t) * numpy.sin(p), numpy.cos(t)], axis=-1)
    a, b, c, d = v[:-1, :-1], v[:-1, 1:], v[1:, 1:], v[1:, :-1]
    tris = numpy.concatenate([numpy.stack([a, c, b], -2).reshape(-1, 3, 3), numpy.stack([a, d, c], -2).reshape(-1, 3, 3)])
    records = numpy.zeros(len(tris), dtype=[("n", "<f4", 3), ("v", "<f4", (3, 3)), ("a", "<u2")])
    records["v"] = tris
    with open(path, "wb") as f:
        f.write(b"\0" * 80 + struct.pack("<I", len(tris)))
        f.write(records.tobytes())
    return len(tris)


def render_against_memset():
    """Full renders against a memset of the frame's bytes, the built-in scene and one with a big mesh."""
    PyZemb.SystemInit()
    frame = Frame()
    try:
        frame.render()  # the camera's ray table and the frame's pages, once
        memset = memset_time(frame.bytes)
        builtin = best(frame.render)
        with tempfile.TemporaryDirectory() as folder:
            count = sphere_stl(pathlib.Path(folder) / "sphere.stl")
            scene = json.loads((ROOT / "examples" / "scene.json").read_text())
            for obj in scene["objects"]:
                if obj["kind"] == "mesh":
                    obj["file"] = str(ROOT / "examples" / obj["file"])
            scene["objects"].append({"kind": "mesh", "file": str(pathlib.Path(folder) / "sphere.stl"),
                                     "position": [90, 10, 30]})
            path = pathlib.Path(folder) / "scene.json"
            path.write_text(json.dumps(scene))
            zv.load_scene(path)
            frame.render()
            meshed = best(frame.render)
            zv.load_scene(None)
        print(f"render X1 Mini frame ({frame.bytes / 1e6:.0f} MB): built-in scene {builtin * 1e3:.1f} ms, "
              f"with a {count}-triangle mesh {meshed * 1e3:.1f} ms; memset {memset * 1e3:.2f} ms; "
              f"ratios {builtin / memset:.1f}x (goal 10x) and {meshed / memset:.1f}x (goal 20x)")
    finally:
        frame.release()
        PyZemb.SystemShutdown()


def render_threads():
    """The same render on two threads against one."""
    PyZemb.SystemInit()
    frame = Frame()
    try:
        frame.render()
        zv.set_render_threads(1)
        one = best(frame.render)
        zv.set_render_threads(2)
        two = best(frame.render)
        print(f"render on 1 thread {one * 1e3:.1f} ms, on 2 threads {two * 1e3:.1f} ms: "
              f"speed-up {one / two:.2f}x (goal 1.7x)")
    finally:
        frame.release()
        PyZemb.SystemShutdown()


def render_page_faults():
    """Minor page faults per render into the same buffers, after the first."""
    PyZemb.SystemInit()
    frame = Frame()
    try:
        frame.render()
        frame.render()
        before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        renders = 10
        for _ in range(renders):
            frame.render()
        faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before
        print(f"minor page faults per render after the first: {faults / renders:.1f} (goal 0)")
    finally:
        frame.release()
        PyZemb.SystemShutdown()


BENCHMARKS = [render_against_memset, render_threads, render_page_faults]

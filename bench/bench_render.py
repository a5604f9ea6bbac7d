"""The renderer: a full X1 Mini frame of the built-in scene, and of a scene with a 100,000-triangle
mesh, against a memset of the same bytes; two render threads against one; the CPU time of renders on two
threads after renders on every core; minor page faults per render into the same buffers."""
import json
import os
import pathlib
import resource
import struct
import tempfile
import time

import numpy
import PyZemb
import zemb_virtual as zv

from goals import Goal, measures
from timing import best_interleaved, memset_of, rate

X1_MINI = "ZX1M2103A017"
ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILTIN = Goal("render of the built-in scene / memset of the frame", at_most=10)
MESHED = Goal("render with a 100,000-triangle mesh / memset of the frame", at_most=20)
THREADS = Goal("render speed-up, 2 threads against 1", at_least=1.7)
QUIET_HELPERS = Goal("CPU time of renders on 2 threads after renders on every core / 2 x their wall time", at_most=1.2)
FAULTS = Goal("minor page faults per render after the first", at_most=0, unit="")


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


@measures(BUILTIN, MESHED)
def render_against_memset():
    """Full renders against a memset of the frame's bytes, the built-in scene and one with a big mesh."""
    PyZemb.SystemInit()
    frame = Frame()
    try:
        frame.render()  # the camera's ray table and the frame's pages, once
        fill = memset_of(frame.bytes)
        builtin, builtin_memset = best_interleaved([frame.render, fill], repeat=5, number=5)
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
            meshed, meshed_memset = best_interleaved([frame.render, fill], repeat=5, number=5)
            zv.load_scene(None)
        print(f"render X1 Mini frame ({frame.bytes / 1e6:.0f} MB): built-in scene {builtin * 1e3:.1f} ms "
              f"(memset {builtin_memset * 1e3:.2f} ms, {rate(frame.bytes, builtin_memset)}), with a {count}-triangle "
              f"mesh {meshed * 1e3:.1f} ms (memset {meshed_memset * 1e3:.2f} ms, {rate(frame.bytes, meshed_memset)}); "
              f"ratios {BUILTIN.record(builtin / builtin_memset)} and "
              f"{MESHED.record(meshed / meshed_memset)}")
    finally:
        frame.release()
        PyZemb.SystemShutdown()


@measures(THREADS)
def render_threads():
    """The same render on two threads against one."""
    PyZemb.SystemInit()
    frame = Frame()
    threads = zv.render_threads()
    try:
        frame.render()

        def on_threads(count):
            # A render after switching wakes the pool, untimed.
            return lambda: (zv.set_render_threads(count), frame.render())
        one, two = best_interleaved([frame.render, frame.render], repeat=5, number=3,
                                    setups=[on_threads(1), on_threads(2)])
        print(f"render on 1 thread {one * 1e3:.1f} ms, on 2 threads {two * 1e3:.1f} ms: "
              f"speed-up {THREADS.record(one / two)}")
    finally:
        zv.set_render_threads(threads)
        frame.release()
        PyZemb.SystemShutdown()


@measures(QUIET_HELPERS)
def render_cpu_after_every_core():
    """Renders on 2 threads, one after the other, after renders on every core the process may use: the
    helpers those left behind are not woken, so the process works on two cores, its CPU time twice the
    renders' wall time (goal at most 1.2 x that)."""
    PyZemb.SystemInit()
    frame = Frame()
    threads = zv.render_threads()
    try:
        zv.set_render_threads(max(2, len(os.sched_getaffinity(0))))
        for _ in range(3):
            frame.render()
        zv.set_render_threads(2)
        frame.render()
        renders = 10
        wall, cpu = time.perf_counter(), time.process_time()
        for _ in range(renders):
            frame.render()
        wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
        print(f"renders on 2 threads after renders on {len(os.sched_getaffinity(0))} cores: "
              f"{wall / renders * 1e3:.1f} ms each, CPU {cpu / renders * 1e3:.1f} ms each, "
              f"ratio {QUIET_HELPERS.record(cpu / (2 * wall))}")
    finally:
        zv.set_render_threads(threads)
        frame.release()
        PyZemb.SystemShutdown()


@measures(FAULTS)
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
        print(f"minor page faults per render after the first: {FAULTS.record(faults / renders)}")
    finally:
        frame.release()
        PyZemb.SystemShutdown()


BENCHMARKS = [render_against_memset, render_threads, render_cpu_after_every_core, render_page_faults]

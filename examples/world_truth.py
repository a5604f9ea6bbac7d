"""The virtual world and its truth: render the X1 Mini's view of a few coded markers noise-free, mark
where the scene says their centres are, and save the picture to out/true_centres.png.

Run with the built module on the path: PYTHONPATH=build/product python examples/world_truth.py
"""
import json
import pathlib

import numpy as np
import PyZemb
import zemb_virtual as zv

OUT = pathlib.Path("out")
X1_MINI = "ZX1M2103A017"

# One board of four markers, codes 1 to 4, dot radius 5 mm (rings out to 15 mm), on a grey table.
SCENE = {"version": 1, "objects": [
    {"kind": "plane", "position": [0, 0, 0], "size": [600, 500], "surface": {"albedo": 0.5, "texture": 0.04}},
    {"kind": "marker_board", "position": [0, 0, 0.5], "size": [150, 44, 1], "dot_radius": 5,
     "markers": [{"code": code, "position": [-54 + 36 * i, 0], "angle_deg": 20 * i}
                 for i, code in enumerate([1, 2, 3, 4])]}]}

OUT.mkdir(exist_ok=True)
(OUT / "markers_scene.json").write_text(json.dumps(SCENE, indent=1))
PyZemb.SystemInit()
zv.load_scene(OUT / "markers_scene.json")
render = zv.render(X1_MINI, noisy=False)
pixels = np.asarray(render.image)
fx, fy, cx, cy = 1851.6, 1850.9, 639.2, 511.7  # the X1 Mini's catalogue intrinsics (distortion aside)
pose = zv.camera_pose(X1_MINI)
crop = (slice(400, 624), slice(300, 980))
picture = PyZemb.ImageCreate(PyZemb.Mono8, PyZemb.Size(680, 224))
view = np.asarray(picture)
view[:] = pixels[crop]
for marker in zv.markers():
    x, y, z = (marker.centre - pose[:3, 3]) @ pose[:3, :3]
    u, v = int(round(fx * x / z + cx)) - crop[1].start, int(round(fy * y / z + cy)) - crop[0].start
    view[v, u - 3:u + 4] = view[v - 3:v + 4, u] = 255  # a small cross on the true centre
    print(f"marker {marker.code}: centre {marker.centre.round(3)} mm, seen near pixel ({u + crop[1].start}, "
          f"{v + crop[0].start})")
picture.SaveImage(str(OUT / "true_centres.png"))
print("saved", OUT / "true_centres.png")
del view, pixels  # views of the picture and the render: neither may be destroyed while they live
PyZemb.ImageDestroy(picture)
render.release()
zv.load_scene(None)
PyZemb.SystemShutdown()

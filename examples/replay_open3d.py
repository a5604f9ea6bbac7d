"""Record three frames, replay them as a camera, and look at them in Open3D.

1. Records three frames of the built-in X1 Mini into out/recording/ (one .npz file each), as
   `python -m zemb record --serial ZX1M2103A017 --count 3 out/recording` does, after removing the
   recording an earlier run left there (a recording is never mixed into another).
2. Loads a device catalogue naming that recording (out/replay.json) and replays it through the ordinary
   PyZemb.X1 calls: each capture returns the next recorded frame.
3. Shows the last frame's point cloud in Open3D: in a window when there is a display, otherwise rendered
   offscreen into out/replay.png.
"""
import json
import os
import pathlib
import shutil

import numpy as np
import open3d as o3d

import PyZemb
import zemb
import zemb_virtual

OUT = pathlib.Path("out")
SERIAL = "ZX1M2103A017"

shutil.rmtree(OUT / "recording", ignore_errors=True)  # this example's own, from an earlier run
paths = zemb.record(SERIAL, 3, OUT / "recording")
print("recorded", ", ".join(str(path) for path in paths))

catalogue = OUT / "replay.json"
catalogue.write_text(json.dumps({"version": 1, "devices": [{"recording": "recording"}]}))
zemb_virtual.load_catalogue(catalogue)  # while the library is down

with zemb.System():
    camera = PyZemb.X1.Create(zemb.find_device(SERIAL))
    zemb.check(camera.Open())
    for path in paths:
        zemb.check(camera.Capture())
        replayed = np.asarray(camera.GetPointMap())
        same = np.array_equal(replayed, zemb.Frame.load(path).points, equal_nan=True)
        print(f"replayed {path.name}: {np.isfinite(replayed[..., 2]).sum()} points, identical to the recording: {same}")
        del replayed  # views end before the camera goes
    frame = zemb.capture(camera)  # the first frame again: the recording loops
    camera.Close()
    PyZemb.X1.Destroy(camera)

cloud = frame.to_open3d()
print(f"Open3D point cloud: {len(cloud.points)} points with colours")
if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
    o3d.visualization.draw_geometries([cloud], window_name="zemb replay")
else:
    renderer = o3d.visualization.rendering.OffscreenRenderer(800, 600)
    material = o3d.visualization.rendering.MaterialRecord()
    material.shader = "defaultUnlit"
    material.point_size = 2.0
    renderer.scene.set_background([1.0, 1.0, 1.0, 1.0])
    renderer.scene.add_geometry("cloud", cloud, material)
    centre = cloud.get_center()
    # Seen from the camera's own position (the origin of the points' frame), looking at the middle.
    renderer.setup_camera(50.0, centre, [0.0, 0.0, 0.0], [0.0, -1.0, 0.0])
    o3d.io.write_image(OUT / "replay.png", renderer.render_to_image())
    print("rendered", OUT / "replay.png")

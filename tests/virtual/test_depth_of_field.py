"""Lenses that blur: each camera and projector is focused at the middle of its device's working range, so
that the 2-D image's edges widen and the fringes lose contrast towards both ends of it, and a catalogue
may give a lens of its own or none (a pinhole, sharp at every distance)."""
import json

import numpy as np
import pytest

import zemb_virtual as zv
from camera_model import X1_MINI, X2_PRO

# Each device's camera height over the world's z = 0 (its catalogue pose) and its working range.
DEVICES = {X1_MINI: (450, 300, 600), X2_PRO: (800, 500, 1000)}
# The distances of the table: both ends, the middle (the focus), halfway from the near end to it.
PLACES = ["near", "between", "focus", "far"]


def distance(serial, place):
    _, near, far = DEVICES[serial]
    middle = (near + far) / 2
    return {"near": near, "between": (near + middle) / 2, "focus": middle, "far": far}[place]


@pytest.fixture
def scene(system, tmp_path):
    """Loads a scene of two abutting slabs, dark (albedo 0.15) left of the image's middle and bright (0.75)
    right of it, their tops at `depth` mm in front of the device's camera."""
    def load(serial, depth):
        top = DEVICES[serial][0] - depth
        slabs = [{"kind": "box", "position": [x, 0, top - 1], "size": [400, 600, 2], "surface": {"albedo": albedo}}
                 for x, albedo in ((-200, 0.15), (200, 0.75))]
        path = tmp_path / "slabs.json"
        path.write_text(json.dumps({"version": 1, "objects": slabs}))
        zv.load_scene(path)

    yield load
    zv.load_scene(None)


def rise_width(image):
    """The median over the middle rows of the albedo step's 10-90 % rise along a row (px), found where the
    row's grey value changes most."""
    grey = image.astype(float) if image.ndim == 2 else image.astype(float).mean(axis=2)
    h = grey.shape[0]
    widths = []
    for row in grey[h // 2 - 20:h // 2 + 20]:
        c = int(np.argmax(np.abs(np.diff(row))))
        p = row[c - 15:c + 16]
        p = (p - p[:5].mean()) / (p[-5:].mean() - p[:5].mean())

        def crossing(level):
            i = int(np.argmax(p >= level))
            return i - 1 + (level - p[i - 1]) / (p[i] - p[i - 1])

        widths.append(crossing(0.9) - crossing(0.1))
    return float(np.median(widths))


def fringe_contrast(pictures):
    """The median over the bright slab of the four phase pictures' modulation over the lit picture's swing."""
    p = pictures.astype(float)
    lit, dark, phases = p[0], p[1], p[-4:]
    amplitude = 0.5 * np.hypot(phases[0] - phases[2], phases[1] - phases[3])
    swing = lit - dark
    h, w = swing.shape
    region = (slice(h // 2 - 100, h // 2 + 100), slice(w // 2 + 100, w // 2 + 300))
    return float(np.median(amplitude[region] / swing[region]))


def measure(serial, scene):
    widths, contrasts = {}, {}
    for place in PLACES:
        scene(serial, distance(serial, place))
        render = zv.render(serial)
        widths[place] = rise_width(np.array(render.image))
        render.release()
        contrasts[place] = fringe_contrast(zv.render_patterns(serial))
    return widths, contrasts


@pytest.mark.parametrize("serial", [X1_MINI, X2_PRO])
def test_edges_widen_and_fringes_fade_away_from_focus(scene, serial):
    widths, contrasts = measure(serial, scene)
    focus = widths["focus"]
    assert 0.6 < focus < 1.3  # the lens's spread and the pixel's area
    for end in ("near", "far"):
        assert widths[end] >= 1.3 * focus and widths[end] >= focus + 0.5, (end, widths)
        assert contrasts[end] < 0.98 * contrasts["focus"], (end, contrasts)
    # Between the near end and the focus, between them.
    assert focus < widths["between"] < widths["near"]
    assert contrasts["near"] < contrasts["between"] < contrasts["focus"]


LENSLESS = {
    "name": "Zemb X1 Mini", "serial_number": "ZX1M9902E002", "factory_date": "2021-03-17",
    "port": "USB3.0 bus 2 port 4", "port_type": "USB", "board_model": 3, "firmware_version": "2.4.1",
    "support_x1": True, "support_x2": False, "protective_cover": False, "projector_colors": ["Blue"],
    "capture_modes": ["Normal"], "working_distance_mm": [300, 600],
    "pose_in_world": [[1, 0, 0, 0], [0, -1, 0, 0], [0, 0, -1, 450], [0, 0, 0, 1]],
    "cameras": {"left": {"resolution": [1280, 1024], "fx": 1851.6, "fy": 1850.9, "cx": 639.2, "cy": 511.7,
                         "distortion": [0, 0, 0, 0, 0]}},
}


@pytest.fixture
def catalogue(zemb, tmp_path):
    def load(entry):
        path = tmp_path / "devices.json"
        path.write_text(json.dumps({"version": 1, "devices": [entry]}))
        zv.load_catalogue(path)
        assert zemb.SystemInit() is True

    yield load
    zemb.SystemShutdown()
    zv.load_catalogue(None)


@pytest.mark.parametrize("lens, sharp", [
    (None, True),
    ({"f_number": 4, "pixel_um": 4.8}, False),
    ({"f_number": 4, "pixel_um": 4.8, "focus_mm": 300}, True),  # focused at the near end
])
def test_a_catalogue_lens_sets_where_the_image_is_sharp(catalogue, tmp_path, lens, sharp):
    entry = json.loads(json.dumps(LENSLESS))
    if lens:
        entry["cameras"]["left"]["lens"] = lens
    catalogue(entry)
    serial = entry["serial_number"]
    path = tmp_path / "slabs.json"
    path.write_text(json.dumps({"version": 1, "objects": [
        {"kind": "box", "position": [x, 0, 149], "size": [400, 600, 2], "surface": {"albedo": albedo}}
        for x, albedo in ((-200, 0.15), (200, 0.75))]}))
    zv.load_scene(path)
    try:
        render = zv.render(serial)
        width = rise_width(np.array(render.image))
        render.release()
    finally:
        zv.load_scene(None)
    # 300 mm away: a pinhole and a lens focused there keep the step within about a pixel.
    assert (width < 1.3) == sharp, width


@pytest.mark.parametrize("lens, fault", [
    ({"f_number": 0.2, "pixel_um": 4.8}, "lens.f_number: expected 0.5 to 64"),
    ({"f_number": 4, "pixel_um": 80}, "lens.pixel_um: expected 0.5 to 50 micrometres"),
    ({"f_number": 4, "pixel_um": 4.8, "spread_px": -1}, "lens.spread_px: expected 0 to 3 pixels"),
    ({"f_number": 4, "pixel_um": 4.8, "focus_mm": 5}, "lens.focus_mm: expected from twice the focal length"),
    ({"f_number": 4}, "pixel_um"),
    ({"f_number": 4, "pixel_um": 4.8, "aperture": 2}, "aperture"),
])
def test_a_bad_lens_is_refused(zemb, tmp_path, lens, fault):
    entry = json.loads(json.dumps(LENSLESS))
    entry["cameras"]["left"]["lens"] = lens
    path = tmp_path / "devices.json"
    path.write_text(json.dumps({"version": 1, "devices": [entry]}))
    with pytest.raises(zv.ZembVirtualError) as refused:
        zv.load_catalogue(path)
    assert fault in refused.value.message

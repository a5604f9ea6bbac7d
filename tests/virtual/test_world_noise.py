"""Seeded noise: the same seed gives the same captures byte for byte (in this process and in a new
one), another seed differs, the switch removes it, and depth noise follows the pictures' noise."""
import hashlib
import json
import os
import subprocess
import sys

import numpy as np
import pytest

from camera_model import X1_MINI
from conftest import MODULE_DIR, run_python


def digest(render):
    data = b"".join(np.ascontiguousarray(np.asarray(h)).tobytes() for h in (render.image, render.point_map, render.depth))
    render.release()
    return hashlib.sha256(data).hexdigest()


RENDER_TWICE = """
import sys; sys.path.insert(0, {module!r})
import hashlib, numpy as np, PyZemb, zemb_virtual as zv
PyZemb.SystemInit()
zv.set_seed({seed})
for _ in range(2):
    r = zv.render({serial!r}, noisy=True)
    print(hashlib.sha256(b"".join(np.ascontiguousarray(np.asarray(h)).tobytes()
                                  for h in (r.image, r.point_map, r.depth))).hexdigest())
"""


def test_same_seed_same_captures_here_and_in_a_new_process(system):
    import zemb_virtual as zv

    zv.set_seed(12345)
    assert zv.seed() == 12345
    here = [digest(zv.render(X1_MINI, noisy=True)) for _ in range(2)]
    assert here[0] != here[1]  # successive captures differ
    zv.set_seed(12345)
    assert digest(zv.render(X1_MINI, noisy=True)) == here[0]
    script = RENDER_TWICE.format(module=str(MODULE_DIR), seed=12345, serial=X1_MINI)
    there = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True,
                           env={k: v for k, v in os.environ.items() if k != "ZEMB_SCENE"}).stdout.split()
    assert there == here
    zv.set_seed(54321)
    assert digest(zv.render(X1_MINI, noisy=True)) != here[0]


SEEDED_CAPTURES = """
import hashlib, json, time, numpy as np, PyZemb, zemb_virtual as zv
PyZemb.SystemInit()
zv.set_seed(5)
camera = PyZemb.X1.Create(PyZemb.SystemFindDevice({serial!r}))
camera.Open()
opts = PyZemb.X1_CaptureOptions()
opts.exposure_time_3d = 100  # heat enough to move the device between captures
shots = []
for pause in {pauses!r}:
    time.sleep(pause)
    assert camera.Capture(opts), PyZemb.GetLastErrorMessage()
    maps = (camera.GetImage(), camera.GetPointMap(), camera.GetDepthMap())
    shots.append([hashlib.sha256(b"".join(np.asarray(m).tobytes() for m in maps)).hexdigest(),
                  camera.GetProjectorTemperature()[1]])
print(json.dumps(shots))
"""


def test_seeded_captures_are_the_same_in_every_run_whatever_the_pauses():
    """Three captures after set_seed in two new processes, which pause for different times before each:
    the heat, drift and noise of the whole sequence depend on the captures alone, not on the wall clock."""
    runs = [run_python(SEEDED_CAPTURES.format(serial=X1_MINI, pauses=pauses), timeout=120)
            for pauses in ([0, 0, 0], [0.3, 0.6, 0.4])]
    assert runs[0] == runs[1]
    assert len({digest for digest, _ in runs[0]}) == 3  # three captures, three different frames
    assert runs[0][0][1] < runs[0][1][1] < runs[0][2][1]  # warming with each


def test_switch_makes_noise_zero(system):
    import zemb_virtual as zv

    clean = digest(zv.render(X1_MINI, noisy=False))
    assert digest(zv.render(X1_MINI, noisy=True)) != clean
    zv.set_noise(False)
    try:
        assert not zv.noise_enabled()
        assert digest(zv.render(X1_MINI, noisy=True)) == clean
    finally:
        zv.set_noise(True)


@pytest.fixture
def flat(system, tmp_path):
    """A plain matte plane at `height` mm above the work surface, seen by the X1 Mini."""
    import zemb_virtual as zv

    def load(height, albedo=0.5):
        path = tmp_path / f"flat{height}_{albedo}.json"
        path.write_text(json.dumps({"version": 1, "objects": [
            {"kind": "plane", "position": [0, 0, height], "size": [0, 0], "surface": {"albedo": albedo}}]}))
        zv.load_scene(path)

    yield load
    zv.load_scene(None)


def depth_noise(zv, scan_times=1, exposure=None):
    """(sigma measured, depth) over the middle of the image."""
    exposure = exposure or zv.Exposure(scan_times=scan_times)
    clean = zv.render(X1_MINI, exposure=exposure, noisy=False)
    noisy = zv.render(X1_MINI, exposure=exposure, noisy=True)
    middle = (slice(312, 712), slice(440, 840))
    z = np.asarray(clean.depth)[middle].copy()  # copies: the views go with the handles
    measured = np.asarray(noisy.depth)[middle].copy()
    both = (z > 0) & (measured > 0)  # noise may saturate a bright pixel: it is then not measured
    assert both.mean() > 0.9
    clean.release()
    noisy.release()
    return (measured - z)[both].std(), z[both].mean()


def test_depth_noise_falls_nearer(flat):
    """Nearer, the plane is brighter (stronger fringes) and each projector column spans less depth."""
    import zemb_virtual as zv

    zv.set_seed(7)
    measured = {}
    for height in (0, 150):
        flat(height)
        sigma, z = depth_noise(zv)
        measured[round(z)] = sigma
    assert set(measured) == {450, 300}
    assert measured[300] < measured[450] * (300 / 450) ** 2


def test_repeated_scans_average_the_noise_down(flat):
    import zemb_virtual as zv

    flat(0)
    one, _ = depth_noise(zv, 1)
    four, _ = depth_noise(zv, 4)
    assert four == pytest.approx(one / 2, rel=0.06)


@pytest.mark.parametrize("albedo, short, long, at_least", [
    (0.3, (10, 6), (20, 0), 1.2),
    (0.15, (10, 6), (20, 0), 1.2),
    (0.3, (5, 12), (20, 0), 1.6),
    (0.6, (5, 6), (10, 0), 1.2),
])
def test_gain_amplifies_the_noise_it_is_given(flat, albedo, short, long, at_least):
    """The same signal from half the light and 6 dB of gain (a quarter and 12 dB) holds half the electrons
    (a quarter), so their shot noise, and the read noise, weigh more: more depth noise than the longer
    exposure, by about the square root of the light's ratio."""
    import zemb_virtual as zv

    flat(0, albedo)
    zv.set_seed(11)
    (amplified, _), (exposed, _) = (depth_noise(zv, exposure=zv.Exposure(exposure_time=t, gain=g)) for t, g in (short, long))
    ratio = amplified / exposed
    light = long[0] / short[0]
    assert at_least <= ratio <= 1.15 * np.sqrt(light)


def sensor_sigma(value, gain_db, full_well=10500, read_noise=6.5):
    """The X1 Mini's sensor noise in grey levels (docs/catalogue.md) on a value of `value` grey levels."""
    grey_per_electron = 10 ** (gain_db / 20) * 255 / full_well
    return np.sqrt(grey_per_electron * value + (grey_per_electron * read_noise) ** 2)


@pytest.mark.parametrize("exposure_time, gain_db", [(11, 0), (6, 6), (3, 12)])
def test_image_noise_is_shot_and_read_noise_amplified_by_the_gain(flat, exposure_time, gain_db):
    """The 2-D image through the same sensor: its noise against a noise-free image of a plain plane has the
    variance the electrons and the read noise give at that gain (plus the rounding of both images to
    bytes), and is normal: beyond 4 sigma as often as a normal deviate is, where a bounded stand-in (a sum
    of uniforms) never goes."""
    import zemb_virtual as zv

    flat(0)
    zv.set_seed(5)
    exposure = zv.Exposure(exposure_time=exposure_time, gain=gain_db)
    clean, noisy = (zv.render(X1_MINI, exposure=exposure, noisy=n) for n in (False, True))
    middle = (slice(112, 912), slice(140, 1140))
    truth = np.asarray(clean.image)[middle].astype(float)
    residual = np.asarray(noisy.image)[middle].astype(float) - truth
    clean.release()
    noisy.release()
    assert 60 < truth.mean() < 200
    sigma = np.sqrt(sensor_sigma(truth, gain_db) ** 2 + 2 / 12)  # two roundings to bytes
    z = residual / sigma
    assert np.var(z) == pytest.approx(1, abs=0.03)
    expected = z.size * 6.334e-5  # P(|z| > 4) of a normal deviate
    assert 0.6 * expected < np.sum(np.abs(z) > 4) < 1.6 * expected

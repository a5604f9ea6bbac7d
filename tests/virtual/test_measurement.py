"""How a capture measures: its points are what its own pattern pictures decode to. A decoder written here
agrees with the point map, noise included; the depth noise is what the pictures' noise allows; two cameras
240 mm apart measure with less noise than a camera and the projector 120 mm apart; pixels straddling an
edge blend the two surfaces, and each camera kind's edge filter removes them."""
import functools
import json

import numpy as np
import pytest

import pattern_decoder
import zemb_virtual
from camera_fixtures import X1_MINI, X2_PRO, devices, open_camera  # noqa: F401
from edges import near_edges
from stereo import open_x2

TABLE = {"kind": "plane", "position": [0, 0, 0], "size": [0, 0], "surface": {"albedo": 0.55}}
BOX = {"kind": "box", "position": [0, 0, 15], "size": [50, 40, 30], "surface": {"albedo": 0.55}}
MIDDLE = (slice(312, 712), slice(440, 840))  # of the X1 Mini's image: the table below its lens


@pytest.fixture
def scene(devices, tmp_path):
    """Loads a scene of these objects for one test."""
    def load(*objects):
        path = tmp_path / "scene.json"
        path.write_text(json.dumps({"version": 1, "objects": list(objects)}))
        zemb_virtual.load_scene(path)

    yield load
    zemb_virtual.load_scene(None)
    zemb_virtual.set_noise(True)


def points_of(zemb, camera, options, noisy):
    zemb_virtual.set_noise(noisy)
    assert camera.Capture(options) is True, zemb.GetLastErrorMessage()
    return np.array(camera.GetPointMap())


def x1_options(zemb):
    o = zemb.X1_CaptureOptions()
    o.use_auto_noise_removal = False
    return o


def x2_options(zemb):
    o = zemb.X2_CaptureOptions()
    o.use_auto_noise_removal = False
    o.enable_2d_in_capture = False
    o.edge_noise_reduction_threshold = 0
    return o


def test_an_independent_decoder_of_the_saved_pictures_agrees_with_the_point_map(zemb, scene, tmp_path):
    scene(TABLE)
    mini = open_camera(zemb, X1_MINI)
    clean = points_of(zemb, mini, x1_options(zemb), noisy=False)[..., 2]
    noisy = points_of(zemb, mini, x1_options(zemb), noisy=True)[..., 2]
    path = tmp_path / "pictures.npz"
    assert mini.SaveEncodedImagesData(str(path)) is True
    arrays, description = pattern_decoder.load(path)
    decoded = pattern_decoder.decode(arrays, description, "left")[..., 2]
    both = np.isfinite(clean) & np.isfinite(noisy) & np.isfinite(decoded)
    assert both.mean() > 0.9
    # The camera decodes its sensor's values, the archive holds them rounded to bytes: the rest agrees.
    assert np.median(np.abs(decoded - noisy)[both]) < 0.05
    assert np.corrcoef((decoded - clean)[both], (noisy - clean)[both])[0, 1] >= 0.8


def sensor_variance(picture, sensor, gain_db):
    """Grey levels squared of a sensor's noise on a noise-free picture: the shot noise of the electrons
    behind each value and the read noise, both amplified by the gain, and the converter's steps."""
    grey_per_electron = 10 ** (gain_db / 20) * 255 / sensor["full_well_e"]
    step = 256 / 2 ** sensor["adc_bits"]
    return grey_per_electron * picture + (grey_per_electron * sensor["read_noise_e"]) ** 2 + step ** 2 / 12


def allowed_depth_noise(arrays, description):
    """The depth noise (mm, per pixel) that the noise-free pictures of a capture allow: the phase noise
    of four steps of fringe amplitude A under the sensor's noise, carried through the triangulation of
    the decoded column."""
    patterns = description["patterns"]
    pictures = arrays["patterns"][0].astype(float)
    first = 2 + patterns["gray_bits"]
    i0, i1, i2, i3 = pictures[first:first + 4]
    camera = description["cameras"][0]
    var = [sensor_variance(i, camera["sensor"], description["exposures"][0]["gain_db"]) for i in (i0, i1, i2, i3)]
    c, s = i0 - i2, i1 - i3
    phase_var = (c ** 2 * (var[1] + var[3]) + s ** 2 * (var[0] + var[2])) / (c ** 2 + s ** 2) ** 2
    column_sigma = patterns["period"] / (2 * np.pi) * np.sqrt(phase_var)
    column = pattern_decoder.projector_column(arrays["patterns"][0], patterns)
    depth = pattern_decoder.triangulate(column, camera, description["projector"])[..., 2]
    shifted = pattern_decoder.triangulate(column + 0.01, camera, description["projector"])[..., 2]
    return np.abs(shifted - depth) / 0.01 * column_sigma


def test_depth_noise_is_what_the_pictures_allow(zemb, scene, tmp_path):
    """X1 Mini at 450 mm over a plain table of albedo 0.55."""
    scene(TABLE)
    mini = open_camera(zemb, X1_MINI)
    clean = points_of(zemb, mini, x1_options(zemb), noisy=False)[..., 2]
    path = tmp_path / "clean.npz"
    assert mini.SaveEncodedImagesData(str(path)) is True
    allowed = allowed_depth_noise(*pattern_decoder.load(path))[MIDDLE]
    errors = [points_of(zemb, mini, x1_options(zemb), noisy=True)[..., 2][MIDDLE] - clean[MIDDLE] for _ in range(2)]
    measured = np.std(np.concatenate([e[np.isfinite(e)] for e in errors]))
    assert measured == pytest.approx(np.sqrt(np.nanmean(allowed ** 2)), rel=0.25)


def test_two_cameras_twice_as_far_apart_measure_with_less_noise(zemb, scene):
    """The X2 Pro as an X2 (cameras 240 mm apart) against its left camera with the projector as an X1
    (120 mm apart), over the same table."""
    scene(TABLE)
    as_x1 = open_camera(zemb, X2_PRO)
    assert as_x1.OpenProtectiveCoverAsync() is True
    zemb_virtual.cameras.advance_clock(2)
    middle = (slice(468, 1068), slice(724, 1324))

    def noise(camera, options):
        clean = points_of(zemb, camera, options, noisy=False)[..., 2][middle]
        noisy = points_of(zemb, camera, options, noisy=True)[..., 2][middle]
        error = noisy - clean
        return np.std(error[np.isfinite(error)])

    one = noise(as_x1, x1_options(zemb))
    as_x1.Close()
    two = noise(open_x2(zemb, X2_PRO), x2_options(zemb))
    assert two / one <= 0.7


def box_top(points, pose):
    """(size along x, size along y) of the points 30 +- 1 mm above the table, and how many points lie
    more than 1 mm off the table, the top and the box's sides: the blends of pixels straddling the box's
    edges. (The phases of table and top, 30 mm or nearly a fringe period apart, blend into one that may
    lie a little beyond either surface as well as between them.)"""
    world = points[np.isfinite(points[..., 2])] @ pose[:3, :3].T + pose[:3, 3]
    x, y, z = world.T
    top = world[np.abs(z - 30) < 1]
    sides = ((np.abs(np.abs(x) - 25) < 1) & (np.abs(y) < 21)) | ((np.abs(np.abs(y) - 20) < 1) & (np.abs(x) < 26))
    off = int(((np.abs(z) > 1) & (np.abs(z - 30) > 1) & ~sides).sum())
    return np.ptp(top[:, 0]), np.ptp(top[:, 1]), off


def test_edges_blend_the_surfaces_and_the_edge_filters_remove_the_blends(zemb, scene):
    """A box of 50 x 40 x 30 mm on the table, noise off."""
    scene(TABLE, BOX)
    mini = open_camera(zemb, X1_MINI)
    pose = zemb_virtual.camera_pose(X1_MINI)
    *_, off = box_top(points_of(zemb, mini, x1_options(zemb), noisy=False), pose)
    assert off > 100
    filtered = x1_options(zemb)
    filtered.filter_range = 1  # mm from the median of its 3 x 3 neighbours
    x, y, off = box_top(points_of(zemb, mini, filtered, noisy=False), pose)
    assert (x, y) == (pytest.approx(50, abs=0.3), pytest.approx(40, abs=0.3)) and off == 0
    mini.Close()

    # The X2 Pro, 800 mm away: its pixels (0.33 mm there) sample the top's outline more coarsely. Its left
    # camera with the projector alone, as an X1, measures each rim pixel that lies wholly on the top; as an
    # X2, matching the right camera's codes up to the edge, it measures them as well. Its edge filter (2
    # pixels by default) takes the blends and leaves the top as wide as it was. Each capture starts cold: a
    # capture's heat moves the cameras by a micrometre or so, enough to tip a pixel on the rim.
    pose = zemb_virtual.camera_pose(X2_PRO)

    def cold_top(camera, options):
        zemb_virtual.cameras.add_heat(X2_PRO, -1000)
        return box_top(points_of(zemb, camera, options, noisy=False), pose)

    as_x1 = open_camera(zemb, X2_PRO)
    assert as_x1.OpenProtectiveCoverAsync() is True
    zemb_virtual.cameras.advance_clock(2)
    alone_x, alone_y, _ = cold_top(as_x1, x1_options(zemb))
    as_x1.Close()
    x2 = open_x2(zemb, X2_PRO)
    cold_top = functools.partial(cold_top, x2)

    raw_x, raw_y, off = cold_top(x2_options(zemb))
    assert off > 10  # fewer: a blend must also match in the other camera
    x, y, off = cold_top(zemb.X2_CaptureOptions())
    assert (x, y) == (pytest.approx(raw_x, abs=0.01), pytest.approx(raw_y, abs=0.01)) and off == 0
    assert x >= alone_x - 0.05 and y >= alone_y - 0.05
    assert (x, y) == (pytest.approx(50, abs=1), pytest.approx(40, abs=1))

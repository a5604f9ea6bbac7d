"""How a capture measures: its points are what its own pattern pictures decode to. A decoder written here
agrees with the point map, noise included; the depth noise is what the pictures' noise allows; two cameras
240 mm apart measure with less noise than a camera and the projector 120 mm apart; pixels straddling an
edge blend the two surfaces, and each camera kind's edge filter removes them."""
import itertools
import json

import numpy as np
import pytest

import pattern_decoder
import zemb_virtual
from camera_fixtures import X1_MINI, X2_PRO, devices, open_camera, restore  # noqa: F401
from stereo import open_x2

TABLE = {"kind": "plane", "position": [0, 0, 0], "size": [0, 0], "surface": {"albedo": 0.55}}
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


# Each capture mode on a device that has it, and a region of its image on the table below its lens.
MODES = [(X1_MINI, "Fast", MIDDLE), (X1_MINI, "Normal", MIDDLE), (X1_MINI, "Ultra", MIDDLE),
         (X1_MINI, "Robust", MIDDLE), (X2_PRO, "AntiInterReflection", (slice(468, 1068), slice(724, 1324)))]
MODE_IDS = [mode for _, mode, _ in MODES]


def mode_camera(zemb, serial):
    """An open X1 on the device, its protective cover open."""
    camera = open_camera(zemb, serial)
    if serial == X2_PRO:
        assert camera.OpenProtectiveCoverAsync() is True
        zemb_virtual.cameras.advance_clock(2)
    return camera


def mode_options(zemb, mode):
    o = x1_options(zemb)
    o.capture_mode = getattr(zemb.CaptureMode, "CaptureMode_" + mode)
    return o


@pytest.mark.parametrize("serial, mode, _", MODES, ids=MODE_IDS)
def test_an_independent_decoder_of_the_saved_pictures_agrees_with_the_point_map(zemb, scene, tmp_path, serial, mode, _):
    """Every mode's pictures, read only as the archive's description of its sequence says."""
    scene(TABLE)
    camera = mode_camera(zemb, serial)
    clean = points_of(zemb, camera, mode_options(zemb, mode), noisy=False)[..., 2]
    noisy = points_of(zemb, camera, mode_options(zemb, mode), noisy=True)[..., 2]
    path = tmp_path / "pictures.npz"
    assert camera.SaveEncodedImagesData(str(path)) is True
    arrays, description = pattern_decoder.load(path)
    assert description["patterns"]["mode"] == mode
    decoded = pattern_decoder.decode(arrays, description, "left")[..., 2]
    both = np.isfinite(clean) & np.isfinite(noisy) & np.isfinite(decoded)
    assert both.mean() > 0.9
    # The camera decodes its sensor's values, the archive holds them rounded to bytes: the rest agrees.
    assert np.median(np.abs(decoded - noisy)[both]) < 0.05
    assert np.corrcoef((decoded - clean)[both], (noisy - clean)[both])[0, 1] >= 0.8
    # No pixel a period off (a period is 6 projector columns or more, over 9 mm of depth).
    assert np.max(np.abs(decoded - noisy)[both]) < 0.5


def test_each_mode_projects_a_sequence_of_its_own_for_the_time_its_pictures_take(zemb, scene, tmp_path):
    """The X2 Pro as an X1 has every mode. Over one table, noise-free: each mode's archive describes a
    sequence of its own, its pictures are not another mode's, and a capture takes 0.1 ms x the exposure
    time for each picture of its mode."""
    scene(TABLE)
    camera = mode_camera(zemb, X2_PRO)
    zemb_virtual.set_noise(False)
    sequences, pictures, seconds = {}, {}, {}
    for mode in MODE_IDS:
        options = mode_options(zemb, mode)
        assert camera.Capture(options) is True, zemb.GetLastErrorMessage()
        seconds[mode] = zemb_virtual.cameras.last_capture_seconds(X2_PRO)
        path = tmp_path / f"{mode}.npz"
        assert camera.SaveEncodedImagesData(str(path)) is True
        arrays, description = pattern_decoder.load(path)
        sequences[mode] = description["patterns"]
        pictures[mode] = arrays["patterns"][0][:, 700:800, 900:1100]
        assert len(pictures[mode]) == sequences[mode]["count"] == len(sequences[mode]["pictures"])
    for a, b in itertools.combinations(MODE_IDS, 2):
        assert sequences[a]["pictures"] != sequences[b]["pictures"] or sequences[a]["period"] != sequences[b]["period"]
        assert pictures[a].shape != pictures[b].shape or np.any(pictures[a] != pictures[b])
        per_picture = 1e-4 * options.exposure_time_3d
        assert seconds[a] - seconds[b] == pytest.approx(
            per_picture * (sequences[a]["count"] - sequences[b]["count"]), abs=1e-9)


def sensor_variance(picture, sensor, gain_db):
    """Grey levels squared of a sensor's noise on a noise-free picture: the shot noise of the electrons
    behind each value and the read noise, both amplified by the gain, and the converter's steps."""
    grey_per_electron = 10 ** (gain_db / 20) * 255 / sensor["full_well_e"]
    step = 256 / 2 ** sensor["adc_bits"]
    return grey_per_electron * picture + (grey_per_electron * sensor["read_noise_e"]) ** 2 + step ** 2 / 12


def allowed_depth_noise(arrays, description):
    """The depth noise (mm, per pixel) that the noise-free pictures of a capture allow: the phase noise
    of the mode's N steps of fringe amplitude A under the sensor's noise, carried through the
    triangulation of the decoded column."""
    patterns = description["patterns"]
    pictures = arrays["patterns"][0]
    camera = description["cameras"][0]
    gain_db = description["exposures"][0]["gain_db"]
    phase_var = pattern_decoder.phase_variance(pictures, patterns,
                                               lambda i: sensor_variance(i, camera["sensor"], gain_db))
    column_sigma = patterns["period"] / (2 * np.pi) * np.sqrt(phase_var)
    column = pattern_decoder.projector_column(pictures, patterns)
    depth = pattern_decoder.triangulate(column, camera, description["projector"])[..., 2]
    shifted = pattern_decoder.triangulate(column + 0.01, camera, description["projector"])[..., 2]
    return np.abs(shifted - depth) / 0.01 * column_sigma


@pytest.mark.parametrize("serial, mode, middle", MODES, ids=MODE_IDS)
def test_depth_noise_is_what_the_pictures_allow(zemb, scene, tmp_path, serial, mode, middle):
    """Each mode over a plain table of albedo 0.55 (the X1 Mini at 450 mm, the X2 Pro at 800 mm): the
    noise its own period and phase steps allow, and no more."""
    scene(TABLE)
    camera = mode_camera(zemb, serial)
    clean = points_of(zemb, camera, mode_options(zemb, mode), noisy=False)[..., 2]
    path = tmp_path / "clean.npz"
    assert camera.SaveEncodedImagesData(str(path)) is True
    allowed = allowed_depth_noise(*pattern_decoder.load(path))[middle]
    errors = [points_of(zemb, camera, mode_options(zemb, mode), noisy=True)[..., 2][middle] - clean[middle]
              for _ in range(2)]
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


def test_an_x2_measures_every_mode_with_the_noise_of_its_fringes(zemb, scene, tmp_path):
    """The X2 Pro as an X2 over the table: each mode's columns, matched between its cameras, give the
    same surface noise-free, and with noise the depth noise of its period P, N steps and fringe amplitude
    A, P sqrt(2 / N) / A against Normal's (the lenses' blur takes more of a finer fringe's amplitude; A is
    read from the saved pictures). The edge filter's check against the projector's own triangulation,
    held to the noise of the mode's phase, keeps them all."""
    scene(TABLE)
    x2 = open_x2(zemb, X2_PRO)
    middle = (slice(468, 1068), slice(724, 1324))
    clean, noise, spread = {}, {}, {}
    for mode in MODE_IDS:
        o = x2_options(zemb)
        o.capture_mode = getattr(zemb.CaptureMode, "CaptureMode_" + mode)
        o.edge_noise_reduction_threshold = 2
        clean[mode] = points_of(zemb, x2, o, noisy=False)[..., 2][middle]
        error = points_of(zemb, x2, o, noisy=True)[..., 2][middle] - clean[mode]
        assert np.isfinite(error).mean() > 0.9999  # six times the noise: hardly a point beyond
        noise[mode] = np.std(error[np.isfinite(error)])
        assert x2.SaveEncodedImagesData(str(tmp_path / "pictures.npz")) is True
        arrays, description = pattern_decoder.load(tmp_path / "pictures.npz")
        patterns = description["patterns"]
        left = next(c for c in description["cameras"] if c["name"] == "left")
        c, s, _, _ = pattern_decoder.phase_sums(arrays[left["array"]][0].astype(float), patterns)
        amplitude = np.median((2 / patterns["phase_steps"]) * np.hypot(c, s)[middle])
        spread[mode] = patterns["period"] * np.sqrt(2 / patterns["phase_steps"]) / amplitude
    for mode in MODE_IDS:
        assert np.isfinite(clean[mode]).mean() > 0.99
        assert np.nanmax(np.abs(clean[mode] - clean["Normal"])) < 0.01
        assert noise[mode] / noise["Normal"] == pytest.approx(spread[mode] / spread["Normal"], rel=0.15)


def box_on_table(height):
    return {"kind": "box", "position": [0, 0, height / 2], "size": [50, 40, height], "surface": {"albedo": 0.55}}


def surfaces(points, pose, height, tolerance, references):
    """Per pixel of a point map: whether its point lies within `tolerance` mm of the table, the box's top
    or its sides (`on`), or measured but farther from all of them (`off`: a flying point); and the top's
    size along x and y. Table and top are the depths the same camera measures, noise-free, of the table
    alone and of a plane at the top's height (`references`), so that its calibration's errors, which move
    every surface it measures alike, do not count; the sides are taken from the world's geometry."""
    z_camera = points[..., 2]
    world = np.where(np.isfinite(z_camera)[..., None], points, 0.0) @ pose[:3, :3].T + pose[:3, 3]
    x, y, z = np.moveaxis(world, -1, 0)
    measured = np.isfinite(z_camera)
    inside = lambda a, half: np.abs(a) < half + tolerance  # noqa: E731
    with np.errstate(invalid="ignore"):
        table, plane = (np.abs(z_camera - r) < tolerance for r in references)
    top = plane & inside(x, 25) & inside(y, 20)
    reach = tolerance + 0.5  # the calibration's errors as well
    sides = (((np.abs(np.abs(x) - 25) < reach) & inside(y, 20)) | ((np.abs(np.abs(y) - 20) < reach) & inside(x, 25))) \
        & (z > -reach) & (z < height + reach)
    on = measured & (table | top | sides)
    # Pixels that neither reference measures (at the borders of what the cameras see together) are not
    # judged.
    judged = np.isfinite(references[0]) | np.isfinite(references[1])
    top_points = world[measured & top]
    return on, measured & judged & ~on, np.ptp(top_points[:, 0]), np.ptp(top_points[:, 1])


HEIGHTS = [5, 10, 15, 20, 25, 30, 35, 40, 45]


@pytest.fixture(scope="module")
def box_captures(zemb):
    """For each box height 5 to 45 mm, noise off and on: the X1 Mini's point maps unfiltered and with
    filter_range 1 and 3, and the X2 Pro's (as an X2, 800 mm away) without its edge filter, with the
    default and with the largest threshold; each pair of captures with the same noise and a cold device."""
    import tempfile
    directory = tempfile.mkdtemp()
    maps = {}
    zemb.SystemInit()
    x1 = open_camera(zemb, X1_MINI)
    x2 = open_x2(zemb, X2_PRO)
    try:
        def reference(name, objects):
            path = f"{directory}/{name}.json"
            with open(path, "w") as f:
                json.dump({"version": 1, "objects": objects}, f)
            zemb_virtual.load_scene(path)
            zemb_virtual.set_noise(False)
            for kind, camera, serial in (("X1", x1, X1_MINI), ("X2", x2, X2_PRO)):
                zemb_virtual.cameras.add_heat(serial, -1000)
                assert camera.Capture(x1_options(zemb) if kind == "X1" else x2_options(zemb)) is True
                maps[kind, name] = np.array(camera.GetPointMap())[..., 2]

        reference("table", [TABLE])
        for height in HEIGHTS:
            reference(f"plane{height}", [dict(TABLE, position=[0, 0, height])])
            path = f"{directory}/box{height}.json"
            with open(path, "w") as f:
                json.dump({"version": 1, "objects": [TABLE, box_on_table(height)]}, f)
            zemb_virtual.load_scene(path)
            for noisy in (False, True):
                zemb_virtual.set_noise(noisy)
                for kind, camera, serial, options in [
                        ("X1", x1, X1_MINI, [(0, "filter_range"), (1, "filter_range"), (3, "filter_range")]),
                        ("X2", x2, X2_PRO, [(0, "edge_noise_reduction_threshold"), (2, "edge_noise_reduction_threshold"),
                                            (10, "edge_noise_reduction_threshold")])]:
                    for value, member in options:
                        o = x1_options(zemb) if kind == "X1" else x2_options(zemb)
                        setattr(o, member, value)
                        zemb_virtual.set_seed(height)
                        zemb_virtual.cameras.add_heat(serial, -1000)
                        assert camera.Capture(o) is True, zemb.GetLastErrorMessage()
                        maps[kind, height, noisy, value] = np.array(camera.GetPointMap())
    finally:
        zemb_virtual.load_scene(None)
        zemb_virtual.set_noise(True)
        x1.Close()
        x2.Close()
        zemb.SystemShutdown()
        for serial in (X1_MINI, X2_PRO):
            restore(serial)
    return maps


@pytest.mark.parametrize("noisy", [False, True], ids=["noise off", "noisy"])
@pytest.mark.parametrize("height", HEIGHTS)
@pytest.mark.parametrize("kind, filtered", [("X1", 1), ("X1", 3), ("X2", 2), ("X2", 10)])
def test_edge_filters_remove_the_flying_points_at_every_step_height(box_captures, kind, filtered, height, noisy):
    """A box of 50 x 40 mm and 5 to 45 mm high on the table. Pixels straddling its rim decode blends of
    the two surfaces, anywhere between them or a little beyond (the phases of two surfaces several
    fringe periods apart blend into any phase), and an X2's partner pixels that straddle the rim or are
    hidden match wrong columns. Each camera kind's edge filter leaves at most 25 points farther than
    0.5 mm (noise off; 1 mm with noise) from every surface, and keeps all but 0.1 % of the points on them."""
    tolerance = 1.0 if noisy else 0.5
    pose = zemb_virtual.camera_pose(X1_MINI if kind == "X1" else X2_PRO)
    references = box_captures[kind, "table"], box_captures[kind, f"plane{height}"]
    raw_on, _, _, _ = surfaces(box_captures[kind, height, noisy, 0], pose, height, tolerance, references)
    on, off, x, y = surfaces(box_captures[kind, height, noisy, filtered], pose, height, tolerance, references)
    assert off.sum() <= 25
    assert (raw_on & ~on).sum() <= 0.001 * raw_on.sum()
    # The top spans the centres of the pixels wholly on it: short of its size by up to two pixel footprints
    # (0.24 mm on the X1 Mini's, 0.33 mm on the X2 Pro's), and by the rim pixels that neither decode
    # cleanly nor blend far enough to be dropped as blends, kept or not; longer by at most a blend kept
    # within the tolerance just beyond the rim.
    short = 0.75 if kind == "X1" else 1.35
    assert 50 - short <= x <= 50.25 and 40 - short <= y <= 40.25


def test_without_edge_filters_the_blends_stay(box_captures):
    """The unfiltered maps of the same table hold flying points, at most step heights."""
    def flying(kind, height, noisy):
        pose = zemb_virtual.camera_pose(X1_MINI if kind == "X1" else X2_PRO)
        references = box_captures[kind, "table"], box_captures[kind, f"plane{height}"]
        return surfaces(box_captures[kind, height, noisy, 0], pose, height, 1.0 if noisy else 0.5, references)[1].sum()

    for kind in ("X1", "X2"):
        counts = [flying(kind, height, noisy) for height in HEIGHTS for noisy in (False, True)]
        assert sum(count > 25 for count in counts) >= 3 and max(counts) > 100, (kind, counts)

"""Light that bounces between surfaces: a surface the projector lights lights the others it faces with its
own columns' pattern. Under fine fringes that light is near half of the fully lit picture's in every
phase picture, so it mostly cancels out of the phase; near a concave corner the other face's light comes
from columns beside the pixel's own and moves the decoded phase, as on a real camera. Noise is off, and
each point is compared with the same capture without the bounce: what is left is the bounce's error
alone, apart from what the device's calibration adds to both."""
import numpy as np
import pytest

import concave
import zemb_virtual
from camera_fixtures import X1_MINI, X2_PRO, devices, open_camera  # noqa: F401
from zemb_virtual import cameras as hardware

# (groove opening in degrees, albedo of its faces)
GROOVES = [(90, 0.9), (60, 0.9), (120, 0.9), (90, 0.5), (90, 0.3)]
# The least median error within 5 mm of a 90 degree groove's corner, faces of albedo 0.9 (measured: 0.041
# mm on the X1 Mini, 0.23 mm on the X2 Pro used as an X1, whose fringes span more depth).
CORNER_ERROR = {X1_MINI: 0.025, X2_PRO: 0.15}


@pytest.fixture
def world(devices, tmp_path):
    """Loads a scene of these objects, noise off."""
    zemb_virtual.set_noise(False)
    yield lambda objects: concave.load(objects, tmp_path)
    zemb_virtual.load_scene(None)
    zemb_virtual.set_noise(True)


def x1_of(zemb, serial):
    camera = open_camera(zemb, serial)
    if serial == X2_PRO:
        assert camera.OpenProtectiveCoverAsync() is True
        hardware.advance_clock(2)
    return camera


def measured(zemb, camera, serial, mode=None):
    """The capture's points in the world, the device cool: its warmth would move its optics between captures."""
    hardware.add_heat(serial, -1000)
    options = zemb.X1_CaptureOptions()
    options.use_auto_noise_removal = False
    if mode is not None:
        options.capture_mode = mode
    assert camera.Capture(options) is True, zemb.GetLastErrorMessage()
    return concave.to_world(np.array(camera.GetPointMap()), serial)


def bounce_shift(zemb, camera, serial, mode=None):
    """The capture's points in the world, and how far the light between surfaces moves each (mm; NaN where
    either capture measures nothing)."""
    bounced = measured(zemb, camera, serial, mode)
    zemb_virtual.set_bounce(False)
    try:
        direct = measured(zemb, camera, serial, mode)
    finally:
        zemb_virtual.set_bounce(True)
    return bounced, np.linalg.norm(bounced - direct, axis=-1)


def groove_error(capture, near, far=0.0):
    """Median shift by the bounce of the points from `far` to `near` mm of the corner line."""
    world_points, shift = capture
    corner = np.hypot(world_points[..., 0], world_points[..., 2])
    chosen = np.isfinite(shift) & (corner >= far) & (corner < near)
    assert chosen.sum() > 1000
    return float(np.median(shift[chosen]))


@pytest.mark.parametrize("serial", [X1_MINI, X2_PRO])
def test_a_groove_is_measured_wrong_at_its_corner_the_more_the_narrower_and_brighter(zemb, world, serial):
    camera = x1_of(zemb, serial)
    corner = {}
    for angle, albedo in GROOVES:
        objects, planes = concave.groove(angle, albedo)
        world(objects)
        capture = bounce_shift(zemb, camera, serial)
        corner[angle, albedo] = groove_error(capture, 5)
        # The error belongs to the corner: farther off, the other face's fringes cancel out.
        assert corner[angle, albedo] > 5 * groove_error(capture, 40, 20), (angle, albedo)
    assert corner[90, 0.9] >= CORNER_ERROR[serial]
    assert corner[60, 0.9] > corner[90, 0.9] > corner[120, 0.9]
    assert corner[90, 0.9] > corner[90, 0.5] > corner[90, 0.3]


def test_under_fine_fringes_a_phase_picture_takes_half_the_bounced_light(zemb, world):
    """The other face's light in each picture of one face: none in the dark picture, near half the lit
    picture's in each fringe picture away from the corner, and no more than the other face can send."""
    objects, planes = concave.groove(90, 0.9)
    exposure = zemb_virtual.Exposure(projector_brightness=120)  # nothing saturates
    world(objects)
    both = zemb_virtual.render_patterns(X1_MINI, exposure=exposure).astype(float)
    world(objects[:1])
    alone = zemb_virtual.render_patterns(X1_MINI, exposure=exposure).astype(float)
    truth = zemb_virtual.render(X1_MINI)
    seen = concave.to_world(np.array(truth.point_map), X1_MINI)
    truth.release()
    corner = np.hypot(seen[..., 0], seen[..., 2])
    face = (alone[0] > alone[1] + 20) & (corner > 20) & (corner < 60)
    bounced = both - alone
    assert np.array_equal(both[1][face], alone[1][face])
    direct = alone[0] - alone[1]
    share = bounced[0][face] / direct[face]
    # A point beside a perpendicular half-plane sees it with a form factor below 1/2.
    assert 0.05 < np.median(share) and share.max() < 0.5
    first_phase = len(both) - 4
    for k in range(first_phase, len(both)):
        half = bounced[k][face].sum() / bounced[0][face].sum()
        assert half == pytest.approx(0.5, abs=0.05), k


def test_surfaces_that_face_away_from_each_other_stay_exact(zemb, world):
    """A ridge (the groove turned over): its faces light nothing of each other."""
    objects, planes = concave.groove(90, 0.9)
    mirror = np.diag([1.0, 1, -1, 1])
    for o in objects:  # mirrored in the plane z = 0, with a turn that keeps the frame right-handed
        o["pose"] = (mirror @ np.array(o["pose"]) @ np.diag([1.0, -1, 1, 1])).tolist()
    world(objects)
    camera = x1_of(zemb, X1_MINI)
    points, shift = bounce_shift(zemb, camera, X1_MINI)
    corner = np.hypot(points[..., 0], points[..., 2])
    chosen = np.isfinite(shift) & (corner > 2)
    assert chosen.sum() > 10000 and np.percentile(shift[chosen], 99) < 1e-6


def test_anti_inter_reflection_measures_the_groove_with_a_third_of_normal_s_error(zemb, world):
    objects, planes = concave.groove(90, 0.9)
    world(objects)
    camera = x1_of(zemb, X2_PRO)
    normal = groove_error(bounce_shift(zemb, camera, X2_PRO, zemb.CaptureMode_Normal), 20)
    robust = groove_error(bounce_shift(zemb, camera, X2_PRO, zemb.CaptureMode_AntiInterReflection), 20)
    assert robust <= normal / 3, (normal, robust)

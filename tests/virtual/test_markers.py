"""Coded circle marker detection and the two-camera transform, against scenes drawn with exact truth."""
import numpy as np
import pytest

import synthetic as s

CODES = [1, 5, 17, 40, 77, 100, 150, 200, 250]
ANGLES = [0, 10, 20, 33, 47, 90, 123, 200, 300]
CAMERA = s.Camera(480, 360, 800.0)


def board(tilt, distance=400.0, r0=6.0):
    return s.marker_grid(s.Board([0, 0, distance], s.rotation([1, 0.3, 0], tilt)), CODES, 3, 60.0, r0, ANGLES)


def errors(zemb, image, scene):
    """Distance of each detection from the projected true centre of its code (inf for a wrong code)."""
    truth = {code: CAMERA.project(p) for code, p in scene.marker_centres().items()}
    found = zemb.DetectCodedCircleMarker(image, zemb.CodedCircleMarkerType())
    return sorted(m.code for m in found), [np.hypot(m.x - truth[m.code][0], m.y - truth[m.code][1])
                                           if m.code in truth else np.inf for m in found]


def rms(values):
    return float(np.sqrt(np.mean(np.square(values))))


@pytest.mark.parametrize("noise, goal", [(0.0, 0.02), (2.0, 0.05)])
def test_frontal_centres(system, noise, goal):
    scene = board(0)
    image, _ = s.render(CAMERA, scene, noise=noise, seed=3)
    codes, err = errors(system, image, scene)
    assert codes == sorted(CODES)
    assert rms(err) <= goal


@pytest.mark.parametrize("tilt", [15, 30, 45, 60])
@pytest.mark.parametrize("noise", [0.0, 2.0])
def test_tilted_markers_are_all_decoded(system, tilt, noise):
    scene = board(tilt)
    image, _ = s.render(CAMERA, scene, noise=noise, seed=tilt)
    codes, err = errors(system, image, scene)
    assert codes == sorted(CODES)
    # Perspective shifts an ellipse's centre by a fraction of a pixel at most at these sizes.
    assert max(err) < 0.25


@pytest.mark.parametrize("right, bottom", [(7, 0), (0, 9), (45, 13)])
def test_image_sizes_off_the_block_grid_find_the_same(system, right, bottom):
    # The search works in blocks of 16 and words of 64 pixels: a light margin that leaves the last block
    # and word partly filled changes nothing about markers far from it.
    scene = board(20)
    image, _ = s.render(CAMERA, scene)
    padded = np.pad(image, ((0, bottom), (0, right)), constant_values=int(np.median(image)))
    as_tuples = lambda found: [(m.x, m.y, m.code) for m in found]  # noqa: E731
    kind = system.CodedCircleMarkerType()
    assert as_tuples(system.DetectCodedCircleMarker(padded, kind)) == as_tuples(system.DetectCodedCircleMarker(image, kind))
    assert len(system.DetectCodedCircleMarker(padded, kind)) == len(CODES)


def test_colour_images_and_arrays_find_the_same(system):
    scene = board(20)
    image, _ = s.render(CAMERA, scene, shading=0.4)
    mono = system.DetectCodedCircleMarker(image, system.CodedCircleMarkerType())
    colour = system.DetectCodedCircleMarker(np.repeat(image[:, :, None], 3, axis=2), system.CodedCircleMarkerType())
    handle = s.to_library(system, image)
    from_image = system.DetectCodedCircleMarker(handle, system.CodedCircleMarkerType())
    as_tuples = lambda found: [(m.x, m.y, m.code) for m in found]  # noqa: E731
    assert len(mono) == len(CODES)
    assert as_tuples(mono) == as_tuples(colour) == as_tuples(from_image)


@pytest.mark.parametrize("n, r1, r2", [(8, 2.0, 3.0), (12, 1.5, 3.0), (12, 2.0, 2.5), (3, 2.0, 3.0), (12, 0.5, 3.0)])
def test_another_family_finds_nothing_and_fails_nothing(system, n, r1, r2):
    image, _ = s.render(CAMERA, board(10))
    kind = system.CodedCircleMarkerType()
    kind.N, kind.r1_to_r0_ratio, kind.r2_to_r0_ratio = n, r1, r2
    assert system.DetectCodedCircleMarker(image, kind) == []
    assert system.GetLastError() == 0


def textures():
    rng = np.random.default_rng(5)
    yield "noise", rng.integers(0, 256, (360, 480)).astype(np.uint8)
    y, x = np.mgrid[:360, :480]
    yield "checker", np.where(((x // 24) + (y // 24)) % 2, 220, 30).astype(np.uint8)
    yield "stripes", (127 + 100 * np.sin(x / 3.0 + y / 7.0)).astype(np.uint8)
    plate = s.circle_grid(s.Board([0, 0, 400.0], s.rotation([1, 0, 0], 20)), 8, 6, 22.0, 6.0)
    yield "circle grid", s.render(CAMERA, plate)[0]
    rings = s.Board([0, 0, 400.0])
    rings.circles = [(u, v, r) for u in (-60, 0, 60) for v in (-40, 40) for r in (5.0,)]
    image = s.render(CAMERA, rings)[0].astype(float)
    # Rings without sectors around the dots: a full dark ring reads as no valid code.
    ring = s.Board([0, 0, 400.0])
    ring.circles = [(u, v, 15.0) for u in (-60, 0, 60) for v in (-40, 40)]
    gap = s.Board([0, 0, 400.0])
    gap.circles = [(u, v, 10.0) for u in (-60, 0, 60) for v in (-40, 40)]
    ring_image = s.render(CAMERA, ring)[0].astype(float) - s.render(CAMERA, gap)[0].astype(float) + 200
    yield "full rings", np.clip(np.minimum(image, ring_image), 0, 255).astype(np.uint8)


@pytest.mark.parametrize("name, image", list(textures()), ids=lambda v: v if isinstance(v, str) else "")
def test_no_false_codes(system, name, image):
    assert system.DetectCodedCircleMarker(image, system.CodedCircleMarkerType()) == []


def test_codes_follow_the_published_numbering(system):
    # Each code drawn alone, rotated, must read as its own number (numbered by the rules of
    # docs/tools.md, enumerated independently in synthetic.py).
    codes = [1, 2, 3, 50, 100, len(s.code_words(12))]
    scene = s.marker_grid(s.Board([0, 0, 400.0]), codes, 3, 60.0, 6.0, angles=[0, 45, 90, 135, 180, 275])
    image, _ = s.render(CAMERA, scene)
    assert sorted(m.code for m in system.DetectCodedCircleMarker(image, system.CodedCircleMarkerType())) == codes


@pytest.fixture(scope="module")
def two_views():
    """Two cameras seeing one marker board; the second camera's frame maps into the first's by (R, t)."""
    camera = s.Camera(640, 480, 900.0)
    first = s.marker_grid(s.Board([10, -5, 450.0], s.rotation([1, 0.2, 0], 25)), list(range(1, 13)), 4, 50.0, 5.0,
                          angles=[7 * i for i in range(12)])
    rotation, translation = s.rotation([0.2, 1, 0.1], 12), np.array([-60.0, 4.0, 10.0])
    second = first.moved(rotation.T, -rotation.T @ translation)
    return (s.render(camera, first, holes=True), s.render(camera, second, holes=True), rotation, translation)


def test_two_camera_transform_meets_the_goal(system, two_views):
    (image1, points1), (image2, points2), rotation, translation = two_views
    i1, m1 = s.to_library(system, image1, points1)
    i2, m2 = s.to_library(system, image2, points2)
    status, r, t = system.GetTwoCameraTransformByCodedCircleMarker(m1, i1, m2, i2, system.CodedCircleMarkerType())
    assert status == 0
    assert s.rotation_angle(r, rotation) < 0.01
    assert np.linalg.norm(t - translation) < 0.05


def test_two_camera_transform_failures(system, two_views):
    (image1, points1), (image2, points2), _, _ = two_views
    i1, m1 = s.to_library(system, image1, points1)
    i2, m2 = s.to_library(system, image2, points2)
    kind = system.CodedCircleMarkerType()
    blank, blank_points = s.to_library(system, np.full(image2.shape, 200, np.uint8), points2)
    small, small_points = s.to_library(system, image2[:100, :100].copy(), points2[:100, :100].copy())
    cases = [
        ((m1, i1, blank_points, blank, kind), -5, "0 markers seen by both cameras, 3 needed"),
        ((m1, i1, m2, small, kind), -4, "differ in size"),
        ((m1, i1, system.PointMap(), i2, kind), -3, "invalid or destroyed point map handle"),
        ((m1, system.Image(), m2, i2, kind), -3, "invalid or destroyed image handle"),
    ]
    for args, code, message in cases:
        status, r, t = system.GetTwoCameraTransformByCodedCircleMarker(*args)
        assert status == code and system.GetLastError() == code
        assert message in system.GetLastErrorMessage()
        assert not r.any() and not t.any()
    del small_points, small

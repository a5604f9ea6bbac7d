"""Printed markers and circles in a noise-free image, measured by a grey-weighted centroid of each dot,
against the scene's truth projected through the camera; and the code ring read back by its sectors."""
import numpy as np
import pytest

from camera_model import X1_MINI, project, to_camera, true_camera


def dark_centroid(image, centre, radius):
    """Grey-weighted centroid of the darkness inside `radius` px of `centre`. Darkness is relative to the
    light level, a plane fitted to the pixels just outside, so that a shading gradient does not pull the
    centroid."""
    x0, y0 = int(centre[0] - radius - 3), int(centre[1] - radius - 3)
    window = image[y0:y0 + int(2 * radius) + 7, x0:x0 + int(2 * radius) + 7].astype(float)
    ys, xs = np.mgrid[y0:y0 + window.shape[0], x0:x0 + window.shape[1]]
    distance = np.hypot(xs - centre[0], ys - centre[1])
    inside, ring = distance <= radius, (distance > radius) & (distance <= radius + 3)
    design = np.stack([np.ones(ring.sum()), xs[ring], ys[ring]], axis=1)
    a, b, c = np.linalg.lstsq(design, window[ring], rcond=None)[0]
    # Not clipped at 0: the rounding of light pixels averages out instead of biasing the centroid.
    weight = (1 - window / (a + b * xs + c * ys)) * inside
    return np.array([(weight * xs).sum(), (weight * ys).sum()]) / weight.sum()


@pytest.fixture
def frontal(system):
    import zemb_virtual as zv

    render = zv.render(X1_MINI, noisy=False)
    image = np.array(render.image).copy()
    render.release()
    return zv, image, zv.camera_pose(X1_MINI)


def test_marker_dots_are_centred_on_their_projected_truth(frontal):
    zv, image, pose = frontal
    lens = true_camera(X1_MINI)
    markers = zv.markers()
    assert sorted(m.code for m in markers) == list(range(1, 13))
    errors = []
    for m in markers:
        centre = project(lens, to_camera(pose, m.centre))
        pixels_per_mm = lens["fx"] / to_camera(pose, m.centre)[2]
        # The dot and a little of the light gap around it.
        measured = dark_centroid(image, centre, 1.3 * m.r0 * pixels_per_mm)
        errors.append(np.hypot(*(measured - centre)))
    assert max(errors) < 0.01


def test_circle_grid_centres_match_their_projected_truth(frontal):
    zv, image, pose = frontal
    lens = true_camera(X1_MINI)
    (grid,) = zv.circle_grids()
    assert (grid.rows, grid.columns, grid.spacing) == (5, 7, 12.0)
    spacing = np.linalg.norm(np.diff(grid.centres, axis=1), axis=2)
    np.testing.assert_allclose(spacing, grid.spacing, atol=1e-12)
    errors = []
    for centre_world in grid.centres.reshape(-1, 3):
        local = to_camera(pose, centre_world)
        centre = project(lens, local)
        measured = dark_centroid(image, centre, 1.3 * grid.radius * lens["fx"] / local[2])
        errors.append(np.hypot(*(measured - centre)))
    assert max(errors) < 0.01


def code_words(sectors=12):
    """The documented numbering: words with at least two dark and two light sectors whose rotations all
    differ, smallest rotation as the canonical word, numbered by increasing canonical word."""
    def rotations(w):
        return [((w >> k) | (w << (sectors - k))) & ((1 << sectors) - 1) for k in range(sectors)]

    words = []
    for w in range(1 << sectors):
        dark = bin(w).count("1")
        r = rotations(w)
        if 2 <= dark <= sectors - 2 and min(r) == w and len(set(r)) == sectors:
            words.append(w)
    return words


def test_code_rings_read_back_as_the_markers_codes(frontal):
    zv, image, pose = frontal
    lens = true_camera(X1_MINI)
    words = code_words()
    for m in zv.markers():
        y_axis = np.cross(m.normal, m.x_axis)
        word = 0
        for k in range(m.sectors):
            angle = (k + 0.5) * 2 * np.pi / m.sectors
            at = m.centre + (m.r1 + m.r2) / 2 * (np.cos(angle) * m.x_axis + np.sin(angle) * y_axis)
            u, v = np.round(project(lens, to_camera(pose, at))).astype(int)
            word |= int(image[v, u] < 100) << k
        assert word == words[m.code - 1]

"""The fixed-marker compensator on a board that the camera sees drift by a known rigid motion."""
import numpy as np
import pytest

import synthetic as s

CAMERA = s.Camera(640, 480, 900.0)
BOARD = s.marker_grid(s.Board([10, -5, 450.0], s.rotation([1, 0.2, 0], 25)), list(range(1, 13)), 4, 50.0, 5.0,
                      angles=[7 * i for i in range(12)])
# The thermal drift of a warming device, as the camera sees it: a small rigid motion of the scene.
DRIFT = (s.rotation([0.3, 1, 0.2], 0.04), np.array([0.08, -0.05, 0.15]))


@pytest.fixture(scope="module")
def captures():
    reference = s.render(CAMERA, BOARD, holes=True)
    drifted = s.render(CAMERA, BOARD.moved(*DRIFT), holes=True)
    return reference, drifted


def test_compensated_points_return_to_the_reference(system, captures):
    (image, points), (drifted_image, drifted_points) = captures
    reference = s.to_library(system, image, points)
    now = s.to_library(system, drifted_image, drifted_points)
    compensator = system.Compensator_FixedMarkers()
    assert compensator.Initialize(reference[1], reference[0], 6) == 12
    updated, rms = compensator.Update(now[1], now[0])
    assert updated is True and 0 <= rms < 0.01
    applied, result = compensator.Apply(now[1])
    assert applied is True
    compensated = np.asarray(result)
    valid = np.isfinite(compensated[..., 2])
    # Each compensated point lies where the reference capture saw that spot of the board: the drifted
    # point taken back by the inverse drift.
    rotation, translation = DRIFT
    expected = (drifted_points[valid] - translation) @ rotation
    assert np.abs(compensated[valid] - expected).max() < 0.02
    assert np.isnan(compensated[~valid]).all()


def test_without_drift_the_motion_is_the_identity(system, captures):
    (image, points), _ = captures
    reference = s.to_library(system, image, points)
    compensator = system.Compensator_FixedMarkers()
    compensator.Initialize(reference[1], reference[0], 3)
    again = s.to_library(system, image, points)
    updated, rms = compensator.Update(again[1], again[0])
    assert updated is True and rms < 1e-9
    compensator.Apply(again[1])
    np.testing.assert_allclose(np.asarray(again[1]), points, atol=1e-9)


def test_misuse_is_reported(system, captures):
    (image, points), _ = captures
    reference = s.to_library(system, image, points)
    blank = s.to_library(system, np.full(image.shape, 200, np.uint8), points)
    compensator = system.Compensator_FixedMarkers()
    assert compensator.Update(reference[1], reference[0]) == (False, 0.0)
    assert system.GetLastError() == -2 and "no reference" in system.GetLastErrorMessage()
    applied, _ = compensator.Apply(reference[1])
    assert applied is False and "call Update first" in system.GetLastErrorMessage()
    assert compensator.Initialize(reference[1], reference[0], 2) == -4
    assert compensator.Initialize(reference[1], reference[0], 13) == -5
    assert "12 markers in view, 13 needed" in system.GetLastErrorMessage()
    assert compensator.Initialize(blank[1], blank[0], 3) == -5
    assert compensator.Initialize(reference[1], system.Image(), 3) == -3
    # Still no reference: every Initialize failed.
    assert compensator.Update(reference[1], reference[0]) == (False, 0.0)
    assert compensator.Initialize(reference[1], reference[0], 12) == 12
    assert compensator.Update(blank[1], blank[0]) == (False, 0.0)
    assert "0 reference markers in view, 12 needed" in system.GetLastErrorMessage()

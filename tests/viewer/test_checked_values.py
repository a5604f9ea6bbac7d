"""Values from the page are checked where they are used: whole numbers typed as text, numbers in range,
a frame that cannot be shown reported, a cloud budget that shows nothing refused, and the view framing
every cloud it is given."""
import threading

import numpy as np
import pytest

from zemb.viewer import fields
from zemb.viewer.cloud import VIEW_DIRECTION, framing
from zemb.viewer.cloud import thinning_step
from zemb.viewer.session import CaptureLoop


@pytest.mark.parametrize("typed, low, high, expected", [
    ("12", 1, 100, 12), (" 12 ", 1, 100, 12), ("+7", 1, 100, 7), (150000, 1, 10**6, 150000),
    ("2.5", 1, 100, "must be a whole number, not '2.5'"),
    ("7.9", 1, 100, "must be a whole number, not '7.9'"),
    ("1e2", 1, 1000, "must be a whole number, not '1e2'"),
    ("", 1, 100, "must be a whole number, not ''"),
    ("0x10", 1, 100, "must be a whole number"),
    (True, 0, 1, "must be a whole number"),
    ("-3", 2, 100, "must be from 2 to 100, not -3"),
    ("1000000000", 2, 100, "must be from 2 to 100, not 1,000,000,000"),
    ("0", 10_000, 50_000_000, "must be from 10,000 to 50,000,000, not 0"),
])
def test_whole_numbers(typed, low, high, expected):
    if isinstance(expected, int):
        assert fields.whole_number(typed, "Columns", low, high) == expected
    else:
        with pytest.raises(ValueError, match=expected) as refused:
            fields.whole_number(typed, "Columns", low, high)
        assert str(refused.value).startswith("Columns ")


@pytest.mark.parametrize("value, refused", [(12.0, None), (0.1, None), (float("nan"), "a number"),
                                            (float("inf"), "a number"), ("3", "a number"), (0.0, "from 0.1")])
def test_numbers(value, refused):
    if refused is None:
        assert fields.number(value, "Spacing (mm)", 0.1, 1000.0) == value
    else:
        with pytest.raises(ValueError, match=refused):
            fields.number(value, "Spacing (mm)", 0.1, 1000.0)


@pytest.mark.parametrize("budget", [0, -5])
def test_a_budget_that_shows_nothing_is_refused_not_looped_on(budget):
    with pytest.raises(ValueError):
        thinning_step(np.ones((4, 4), bool), budget)
    assert thinning_step(np.ones((1000, 1000), bool), 1) == 1000


class Session:
    def capture(self, values):
        return object(), 0.01


@pytest.mark.parametrize("continuous", [False, True])
def test_a_frame_that_cannot_be_shown_is_reported_and_the_run_ends(continuous):
    errors, states, done = [], [], threading.Event()

    def show(frame, seconds):
        raise RuntimeError("the picture could not be made")

    def state(running):
        states.append(running)
        if not running:
            done.set()

    loop = CaptureLoop(Session(), dict, show, errors.append, state)
    assert loop.start(continuous)
    assert done.wait(10)
    assert [str(e) for e in errors] == ["the picture could not be made"] and states == [True, False]
    assert loop.start(False)  # the next capture starts as usual


@pytest.mark.parametrize("centre, size", [((0, 0, 0.3), (0.1, 0.08, 0.02)),  # an X1 Mini's bench
                                          ((0.05, 0, 1.4), (1.2, 0.9, 0.5)),  # an X2 far off
                                          ((0, 0, 0.5), (0.001, 0.001, 0.001))])
def test_the_view_frames_the_whole_cloud(centre, size):
    rng = np.random.default_rng(1)
    points = np.asarray(centre) + (rng.random((5000, 3)) - 0.5) * np.asarray(size)
    position, target = framing(points.astype(np.float32))
    ahead = (target - position) / np.linalg.norm(target - position)
    assert np.allclose(ahead, -VIEW_DIRECTION)
    to_points = points - position
    # Every point in front of the camera and within 25 degrees of where it looks (a 50-degree view).
    cosines = to_points @ ahead / np.linalg.norm(to_points, axis=1)
    assert cosines.min() > np.cos(np.radians(25))

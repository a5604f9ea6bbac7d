"""Work beside the captures: the newest piece waiting replaces the others, and a spacing lowered while a
piece waits for it holds at once (a continuous run's last frame is shown without waiting out the run's
spacing)."""
import pytest

from zemb.viewer.background import LatestOnly


@pytest.mark.parametrize("lowered_to", [0.0, 0.01])
def test_the_newest_waiting_work_runs_once_the_spacing_is_lowered(lowered_to):
    done, errors = [], []
    worker = LatestOnly("zemb-test-latest", errors.append, niceness=0)
    try:
        worker.spacing = 3600.0
        worker.submit(lambda: done.append("first"))  # after a pause: at once
        assert worker.wait_idle(10)
        for name in ("replaced", "newest"):
            worker.submit(lambda name=name: done.append(name))
        assert not worker.wait_idle(0.3)  # held by an hour's spacing
        worker.spacing = lowered_to
        assert worker.wait_idle(10)
        assert done == ["first", "newest"] and errors == []
    finally:
        worker.stop(10)

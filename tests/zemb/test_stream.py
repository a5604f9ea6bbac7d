"""Streaming: frames from a background thread, a bounded queue that drops the oldest, clean stops."""
import gc
import threading
import time

import pytest

import PyZemb
import zemb
import zemb_virtual
from conftest import X1_SERIAL, X2_SERIAL


def stream_threads():
    return [thread for thread in threading.enumerate() if thread.name == "zemb.stream"]


@pytest.fixture
def x1(system):
    with zemb.open_x1(X1_SERIAL) as camera:
        yield camera
    assert not stream_threads()


@pytest.mark.parametrize("opener, serial, options", [
    (zemb.open_x1, X1_SERIAL, {"calc_normal": True}),
    (zemb.open_x2, X2_SERIAL, None),
])
def test_a_stream_gives_count_frames_in_capture_order(system, opener, serial, options):
    with opener(serial) as camera, zemb.stream(camera, options, count=3) as frames:
        taken = list(frames)
        assert next(frames, None) is None  # finished for good
    assert len(taken) + frames.dropped == frames.captured == 3
    assert all(frame.kind == ("X2" if opener is zemb.open_x2 else "X1") for frame in taken)
    device_times = [frame.device_time for frame in taken]
    assert device_times == sorted(device_times) and len(set(device_times)) == len(taken)
    assert [frame.timestamp for frame in taken] == sorted(frame.timestamp for frame in taken)
    assert all((frame.normals is not None) == (options is not None) for frame in taken)
    if options is not None:
        assert taken[0].options["calc_normal"] is True


@pytest.mark.parametrize("queue", [1, 3])
def test_a_slow_consumer_gets_the_latest_frames_and_a_count_of_the_dropped(x1, queue):
    with zemb.stream(x1, count=6, queue=queue) as frames:
        deadline = time.monotonic() + 60
        while frames.captured < 6 and time.monotonic() < deadline:
            time.sleep(0.05)  # a consumer busy elsewhere while all six are taken
        taken = list(frames)
    assert frames.captured == 6 and frames.dropped == 6 - queue and len(taken) == queue
    # What waited is the newest: the last one is the device's last capture.
    assert taken[-1].device_time == zemb_virtual.cameras.last_capture_time(X1_SERIAL)
    assert [frame.device_time for frame in taken] == sorted(frame.device_time for frame in taken)


def test_closing_stops_the_thread_and_leaves_the_camera_usable(x1):
    frames = zemb.stream(x1)
    next(frames)
    frames.close()
    frames.close()
    assert not stream_threads()
    captured = frames.captured
    assert next(frames, None) is None and frames.captured == captured
    assert zemb.capture(x1).kind == "X1"  # nothing left inside the library's capture


def test_a_stream_nobody_holds_stops(x1):
    frames = zemb.stream(x1)
    next(frames)
    thread = stream_threads()[0]
    del frames
    gc.collect()
    thread.join(timeout=10)
    assert not thread.is_alive()


def test_an_abandoned_loop_stops_at_the_end_of_the_block(x1):
    with zemb.stream(x1) as frames:
        for index, _ in enumerate(frames):
            if index == 1:
                break
        assert stream_threads()
    assert not stream_threads()


def test_a_failed_capture_ends_the_stream_with_its_error(x1):
    zemb_virtual.cameras.fail_captures(X1_SERIAL, 1)
    with zemb.stream(x1) as frames:
        with pytest.raises(zemb.ZembError) as failure:
            next(frames)
        assert next(frames, None) is None  # the error is raised once; the stream has ended
    assert failure.value.name == "Error_CaptureFailed"


@pytest.mark.parametrize("arguments, error", [
    ({"options": PyZemb.X2_CaptureOptions()}, TypeError),
    ({"options": {"no_such_member": 1}}, ValueError),
    ({"queue": 0}, ValueError),
    ({"count": -1}, ValueError),
])
def test_streams_refuse_bad_arguments_before_capturing(x1, arguments, error):
    with pytest.raises(error):
        zemb.stream(x1, **arguments)
    assert not stream_threads()

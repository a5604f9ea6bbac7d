"""The library and its cameras in `with` blocks."""
import threading
import time

import numpy
import pytest

import PyZemb
import zemb
from conftest import X1_SERIAL, X2_SERIAL


def test_system_starts_and_stops_the_library():
    assert not PyZemb.SystemIsInited()
    with zemb.System():
        assert PyZemb.SystemIsInited()
        serials = [device.GetDeviceInfo()[1].sn for device in zemb.list_devices()]
        assert serials == [X1_SERIAL, X2_SERIAL]
    assert not PyZemb.SystemIsInited()


def test_an_inner_system_block_leaves_the_outer_one_running():
    with zemb.System():
        with zemb.System():
            pass
        assert PyZemb.SystemIsInited()
    assert not PyZemb.SystemIsInited()


@pytest.mark.parametrize("by_serial", [True, False])
def test_open_x1_by_serial_or_device(system, by_serial):
    target = X1_SERIAL if by_serial else zemb.find_device(X1_SERIAL)
    with zemb.open_x1(target) as camera:
        assert isinstance(camera, PyZemb.X1) and camera.IsOpen()
        kept = camera
    assert not kept.IsValid()  # destroyed at the end of the block


@pytest.mark.parametrize("opener", [zemb.open_x1, zemb.open_x2])
def test_an_exception_in_the_block_leaves_the_device_free(system, opener):
    with pytest.raises(RuntimeError, match="inside"):
        with opener(X2_SERIAL):
            raise RuntimeError("inside")
    with opener(X2_SERIAL) as camera:  # would fail with Error_Busy had the camera stayed open
        assert camera.IsOpen()


@pytest.mark.parametrize("opener", [zemb.open_x1, zemb.open_x2])
def test_the_protective_cover_is_opened(system, opener):
    with opener(X2_SERIAL) as camera:
        assert zemb.check(camera.GetProtectiveCoverStatus()) == PyZemb.ProtectiveCoverStatus.ProtectiveCoverStatus_Open
        zemb.capture(camera)  # a capture needs the cover open


def test_opening_fails_with_the_reason_and_leaves_nothing_open(system):
    with pytest.raises(zemb.ZembError) as caught:
        with zemb.open_x2(X1_SERIAL):
            pass
    assert caught.value.name == "Error_NotSupported"
    with pytest.raises(zemb.ZembError, match="NOPE") as caught:
        with zemb.open_x1("NOPE"):
            pass
    assert caught.value.name == "Error_NotFound"
    with zemb.open_x1(X1_SERIAL) as camera:
        assert camera.IsOpen()


@pytest.mark.parametrize("opener, capture", [(zemb.open_x1, lambda cam: cam.Capture()),
                                             (zemb.open_x2, lambda cam: cam.Capture())])
def test_a_view_outliving_the_block_leaves_the_camera_whole(system, opener, capture, monkeypatch):
    """The end of a block destroys the camera in one step or not at all: with a view of its frame kept
    past the block it raises BufferError and leaves the camera open and valid (it used to leave it closed
    but not destroyed), with the block's own exception kept in the chain; once the view ends the camera
    is destroyed as usual and the device opens again."""
    monkeypatch.setattr(zemb.cameras, "VIEW_GRACE_SECONDS", 0.05)
    with pytest.raises(BufferError, match="left open and valid") as refused:
        with opener(X2_SERIAL) as camera:
            zemb.check(capture(camera))
            kept = numpy.asarray(camera.GetPointMap())
            raise RuntimeError("inside")
    assert isinstance(refused.value.__context__.__context__, RuntimeError)
    assert camera.IsValid() and camera.IsOpen() and numpy.isfinite(kept).any()
    del kept
    type(camera).Destroy(camera)
    with opener(X2_SERIAL) as again:
        assert again.IsOpen()


def test_leaving_a_block_while_another_thread_copies_the_frame(system):
    """A thread copies the frame in a loop while the block ends: every round ends with the camera closed
    and destroyed and no exception out of the block (4 of 13 rounds used to raise BufferError and leave
    the camera closed but not destroyed); the copies are whole, empty once the camera is gone, or
    refused while it is being destroyed."""
    outcomes = set()
    for _ in range(13):
        stop, failures = threading.Event(), []
        try:
            with zemb.open_x1(X2_SERIAL) as camera:
                zemb.check(camera.Capture())

                def copy_frames():
                    while not stop.is_set():
                        try:
                            outcomes.add("empty" if numpy.array(camera.GetPointMap()).size == 0 else "whole")
                        except BufferError:
                            outcomes.add("refused")
                        except Exception as error:  # noqa: BLE001 - any other end is the fault under test
                            failures.append(repr(error))

                worker = threading.Thread(target=copy_frames, daemon=True)
                worker.start()
                while not (outcomes or failures):
                    time.sleep(0.001)
        finally:
            stop.set()  # also when the block's end raised
            worker.join(30)
        assert not failures and not camera.IsValid()
    assert "whole" in outcomes

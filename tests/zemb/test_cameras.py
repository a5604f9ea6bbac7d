"""The library and its cameras in `with` blocks."""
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

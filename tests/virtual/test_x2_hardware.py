"""The device under an X2: unplugging, heat, injected capture failures and the cover reach the X2's
captures and its trial captures alike, and leave its frames and saved measurement as they were."""
import numpy as np
import pytest

from camera_fixtures import (ERROR_CAPTURE_FAILED, ERROR_DISCONNECTED, ERROR_OVERHEATED, X2_PRO,
                             last_error)
from stereo import x2  # noqa: F401 (fixture)
from zemb_virtual import cameras as hardware

# Operations that reach the device, with the arguments of a call.
CALLS = {
    "Capture": lambda zemb: (),
    "Capture2D": lambda zemb: (zemb.CameraID.CameraID_Right,),
    "GetAutoCaptureSetting": lambda zemb: (zemb.X2_CaptureOptions(),),
    "GetAutoHdrCaptureSetting": lambda zemb: (zemb.X2_CaptureOptions(),),
    "GetAutoNoiseRemovalSetting": lambda zemb: (zemb.X2_CaptureOptions(),),
}


def call(zemb, cam, name):
    """The call's bool result (the first element of a tuple result)."""
    result = getattr(cam, name)(*CALLS[name](zemb))
    return result[0] if isinstance(result, tuple) else result


def frames(zemb, cam):
    return (np.array(cam.GetPointMap()), np.array(cam.GetCorrespondMap()),
            np.array(cam.GetImage(zemb.CameraID.CameraID_Left)))


@pytest.mark.parametrize("name", [*CALLS, "SaveEncodedImagesData"])
def test_unplug_and_replug(zemb, x2, tmp_path, name):
    assert x2.Capture() is True
    hardware.unplug(X2_PRO)
    assert x2.IsPhysicallyConnected() is False and x2.IsOpen() is False
    args = (str(tmp_path / "p.npz"),) if name == "SaveEncodedImagesData" else CALLS[name](zemb)
    result = getattr(x2, name)(*args)
    assert (result[0] if isinstance(result, tuple) else result) is False
    assert last_error(zemb) == (ERROR_DISCONNECTED, f'X2::{name}: device "{X2_PRO}" is unplugged')
    assert x2.Open() is False and last_error(zemb)[0] == ERROR_DISCONNECTED
    hardware.replug(X2_PRO)
    assert x2.GetCameraResolution()[0] is False  # the old connection is gone
    assert "was unplugged since the camera opened; open it again" in zemb.GetLastErrorMessage()
    assert x2.Open() is True
    result = getattr(x2, name)(*args)
    assert (result[0] if isinstance(result, tuple) else result) is True, zemb.GetLastErrorMessage()


@pytest.mark.parametrize("name", CALLS)
def test_overheated_device_refuses_captures_and_trials_until_it_cools(zemb, x2, tmp_path, name):
    assert x2.Capture() is True
    before = frames(zemb, x2)
    hardware.add_heat(X2_PRO, 50)
    assert call(zemb, x2, name) is False
    code, message = last_error(zemb)
    assert code == ERROR_OVERHEATED and message.startswith(f"X2::{name}: the projector is at ")
    for kept, now in zip(before, frames(zemb, x2)):
        np.testing.assert_array_equal(kept, now)
    # The measurement taken before is on the host already: saving it projects nothing.
    assert x2.SaveEncodedImagesData(str(tmp_path / "p.npz")) is True
    hardware.advance_clock(120)
    assert call(zemb, x2, name) is True


@pytest.mark.parametrize("name", CALLS)
def test_injected_capture_failures_leave_the_frames_as_they_were(zemb, x2, name):
    assert x2.Capture() is True
    before = frames(zemb, x2)
    hardware.fail_captures(X2_PRO, 2)
    for _ in range(2):
        assert call(zemb, x2, name) is False
        assert last_error(zemb) == (ERROR_CAPTURE_FAILED,
                                    f"X2::{name}: the device reported a failed capture (lost pattern frames)")
        for kept, now in zip(before, frames(zemb, x2)):
            np.testing.assert_array_equal(kept, now)
    assert call(zemb, x2, name) is True  # the fault is used up


def test_a_closed_cover_stops_trial_captures(zemb, x2):
    assert x2.CloseProtectiveCover() is True
    ok, returned = x2.GetAutoCaptureSetting()
    assert ok is False and returned.exposure_time_3d == zemb.X2_CaptureOptions().exposure_time_3d
    assert last_error(zemb) == (ERROR_CAPTURE_FAILED,
                                "X2::GetAutoCaptureSetting: the protective cover is closed; open it before capturing")

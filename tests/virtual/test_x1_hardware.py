"""The device under an X1: unplugging, injected capture failures, heat, thermal drift and the protective
cover with its motor's timing."""
import json
import math
import re
import threading
import time

import numpy as np
import pytest

from camera_fixtures import (ERROR_CAPTURE_FAILED, ERROR_DISCONNECTED, ERROR_NOT_SUPPORTED, ERROR_OVERHEATED, X1_MINI,
                             X2_PRO, devices, last_error, mini, open_camera, pro)  # noqa: F401 (fixtures)
from conftest import ROOT, run_python
from synthetic import rotation_angle
from zemb_virtual import ZembVirtualError
from zemb_virtual import cameras as hardware


def test_unplug_and_replug(zemb, mini):
    assert mini.IsPhysicallyConnected() is True
    hardware.unplug(X1_MINI)
    assert mini.IsPhysicallyConnected() is False and mini.IsOpen() is False
    assert mini.Capture() is False
    assert last_error(zemb) == (ERROR_DISCONNECTED, f'X1::Capture: device "{X1_MINI}" is unplugged')
    assert mini.Open() is False and last_error(zemb)[0] == ERROR_DISCONNECTED
    hardware.replug(X1_MINI)
    assert mini.IsPhysicallyConnected() is True
    assert mini.GetCameraResolution()[0] is False  # the old connection is gone
    assert "was unplugged since the camera opened; open it again" in zemb.GetLastErrorMessage()
    assert mini.Open() is True and mini.GetCameraResolution()[0] is True
    assert mini.Capture() is True


def test_unplug_frees_the_device_for_another_camera(zemb, mini):
    hardware.unplug(X1_MINI)
    hardware.replug(X1_MINI)
    other = open_camera(zemb, X1_MINI)
    assert other.IsOpen() is True and mini.Open() is False


def test_injected_capture_failures_leave_the_frame_as_it_was(zemb, mini):
    assert mini.Capture() is True
    points = np.asarray(mini.GetPointMap())
    before = points.copy()
    hardware.fail_captures(X1_MINI, 2)
    for _ in range(2):
        assert mini.Capture() is False
        assert last_error(zemb) == (ERROR_CAPTURE_FAILED,
                                    "X1::Capture: the device reported a failed capture (lost pattern frames)")
        np.testing.assert_array_equal(points, before)
    assert mini.Capture() is True  # the fault is used up
    assert not np.array_equal(points, before, equal_nan=True)  # fresh noise in the same view


def test_faults_name_unknown_devices():
    with pytest.raises(ZembVirtualError, match='no device has serial number "nope"'):
        hardware.unplug("nope")


def test_the_hardware_is_reachable_before_system_init():
    """A device's hardware outlives the system: heat added before SystemInit holds the camera's capture
    back afterwards, and only a serial number the catalogue lacks is unknown."""
    seen = run_python(f"""
        import json, sys
        sys.path.insert(0, {str(ROOT / "python")!r})
        import PyZemb as z
        from zemb_virtual import ZembVirtualError, cameras as hardware
        hardware.add_heat("{X1_MINI}", 50)
        heat = hardware.device_heat("{X1_MINI}")
        try:
            hardware.unplug("nope")
        except ZembVirtualError as error:
            unknown = [error.code, error.message]
        assert z.SystemInit()
        camera = z.X1.Create(z.SystemFindDevice("{X1_MINI}"))
        print(json.dumps([heat, unknown, camera.Open(), camera.Capture(), z.GetLastError()]))
    """)
    heat, unknown, opened, captured, error = seen
    assert 49 < heat <= 50 and unknown == [-5, 'zemb_virtual_set_connected: no device has serial number "nope"']
    assert opened is True and captured is False and error == ERROR_OVERHEATED


def test_captures_warm_the_device_and_time_cools_it(zemb, mini):
    start = hardware.device_heat(X1_MINI)
    opts = zemb.X1_CaptureOptions()
    opts.exposure_time_3d = 100
    for _ in range(3):
        assert mini.Capture(opts) is True
    warmed = hardware.device_heat(X1_MINI)
    assert warmed > start + 0.5
    projector = mini.GetProjectorTemperature()[1]
    assert projector > mini.GetCameraTemperature(zemb.CameraTempSelector.CameraTempSelector_Sensor)[1] > 25
    hardware.advance_clock(600)
    assert hardware.device_heat(X1_MINI) == pytest.approx(warmed * np.exp(-2), rel=0.01)


def test_real_timing_takes_the_time_of_the_exposures(zemb, mini):
    opts = zemb.X1_CaptureOptions()
    opts.exposure_time_3d, opts.scan_times = 100, 4
    assert mini.Capture(opts) is True
    nominal = hardware.last_capture_seconds(X1_MINI)
    # Normal projects 14 pictures; then the 2-D exposure and the frame's transfer.
    assert nominal == pytest.approx(1e-4 * 100 * 14 * 4 + 1e-4 * 11 + 1280 * 1024 * 67 / 400e6, rel=1e-6)
    hardware.set_real_timing(True)
    started = time.monotonic()
    assert mini.Capture(opts) is True
    assert time.monotonic() - started >= nominal


def test_temperatures_start_at_the_room_and_follow_heat(zemb, mini):
    selectors = {s: mini.GetCameraTemperature(getattr(zemb.CameraTempSelector, s))
                 for s in zemb.CameraTempSelector.__members__}
    assert all(ok and value == pytest.approx(25.0) for ok, value in selectors.values())
    assert mini.GetProjectorTemperature() == (True, pytest.approx(25.0))
    hardware.add_heat(X1_MINI, 20)
    readings = {s: mini.GetCameraTemperature(getattr(zemb.CameraTempSelector, s))[1] for s in selectors}
    assert readings["CameraTempSelector_Sensor"] == pytest.approx(45.0, abs=0.01)
    assert readings["CameraTempSelector_FpgaCore"] > readings["CameraTempSelector_CoreBoard"] > \
        readings["CameraTempSelector_Sensor"] > readings["CameraTempSelector_Camera"] > 25
    hardware.advance_clock(300)  # one time constant
    assert hardware.device_heat(X1_MINI) == pytest.approx(20 / np.e, rel=0.01)
    assert mini.GetCameraTemperature(zemb.CameraTempSelector.CameraTempSelector_Sensor)[1] == pytest.approx(
        25 + 20 / np.e, rel=0.01)


def test_one_heavy_capture_locks_the_device_out_for_the_time_it_says(zemb, mini):
    """The worked example of docs/capture-options.md: Ultra (19 pictures), 16 scans, three HDR exposures
    of 100 at brightness 240 emit 240 x 100 x 19 x 16 x 3 = 21.9 million units of light: 21.9 degrees of
    heat, six times that on top in the projector, which then reads about 178 degrees; cooling to 70
    takes 300 s x ln(153.2 / 45), about 368 s."""
    opts = zemb.X1_CaptureOptions()
    opts.capture_mode, opts.scan_times, opts.hdr_exposure_times = zemb.CaptureMode.CaptureMode_Ultra, 16, 3
    for i in range(3):
        opts.SetHDRExposureTimeContent(i, 100)
    assert mini.Capture(opts) is True
    celsius = mini.GetProjectorTemperature()[1]
    assert 170 < celsius < 179
    assert mini.Capture() is False
    code, message = last_error(zemb)
    said = re.fullmatch(r"X1::Capture: the projector is at (\d+\.\d) degrees C, above its limit of 70\.0; "
                        r"the device captures again when it has cooled, in (\d+) s", message)
    assert code == ERROR_OVERHEATED and said, message
    reading, wait = float(said[1]), int(said[2])
    assert reading == pytest.approx(celsius, abs=0.1)
    assert wait == pytest.approx(300 * math.log((reading - 25) / 45), abs=1.5)
    hardware.advance_clock(wait - 2)
    assert mini.Capture() is False and last_error(zemb)[0] == ERROR_OVERHEATED
    hardware.advance_clock(2)
    assert mini.GetProjectorTemperature()[1] <= 70
    assert mini.Capture() is True


def test_pose_drifts_with_heat(zemb, devices):
    cold = np.array(hardware.device_pose(X2_PRO))
    assert cold == pytest.approx(np.array([[1, 0, 0, -120], [0, -1, 0, 0], [0, 0, -1, 800], [0, 0, 0, 1]]))
    hardware.add_heat(X2_PRO, 10)
    warm = np.array(hardware.device_pose(X2_PRO))
    # 10 degrees: (0.04, -0.03, 0.12) mm along the device axes, 20 microradians about its x axis.
    assert warm[:3, 3] - cold[:3, 3] == pytest.approx(cold[:3, :3] @ [0.04, -0.03, 0.12])
    assert np.radians(rotation_angle(cold[:3, :3], warm[:3, :3])) == pytest.approx(20e-6, rel=0.01)


# --- protective cover -----------------------------------------------------------------------------------

def status(zemb, camera):
    ok, value = camera.GetProtectiveCoverStatus()
    assert ok is True
    return value.name.replace("ProtectiveCoverStatus_", "")


def test_cover_moves_with_a_motors_timing(zemb, pro):
    hardware.set_real_timing(True)  # the device clock follows the wall clock, even in a seeded run
    assert status(zemb, pro) == "Open"
    started = time.monotonic()
    assert pro.CloseProtectiveCover() is True
    assert 0.9 < time.monotonic() - started < 1.5  # the synchronous call waits for the motor
    assert status(zemb, pro) == "Closed"
    assert pro.Capture() is False
    assert last_error(zemb) == (ERROR_CAPTURE_FAILED, "X1::Capture: the protective cover is closed; open it before capturing")

    started = time.monotonic()
    assert pro.OpenProtectiveCoverAsync() is True
    assert time.monotonic() - started < 0.1  # the asynchronous one returns at once
    assert status(zemb, pro) == "Opening"
    assert pro.Capture() is False and "still opening" in zemb.GetLastErrorMessage()
    hardware.advance_clock(0.4)
    assert pro.CloseProtectiveCoverAsync() is True  # reversing after 0.4 s takes 0.4 s back
    assert status(zemb, pro) == "Closing"
    hardware.advance_clock(0.45)
    assert status(zemb, pro) == "Closed"


def test_reset_brings_the_cover_to_a_known_state(zemb, pro):
    hardware.set_real_timing(True)  # the reset waits for the wall clock, even in a seeded run
    done = threading.Event()
    threading.Thread(target=lambda: (pro.ResetProtectiveCover(), done.set())).start()
    time.sleep(0.05)
    assert not done.is_set()
    hardware.advance_clock(1.0)  # the reset follows the device clock
    assert done.wait(1.0)
    assert status(zemb, pro) == "Closed"


def test_a_device_without_a_cover_refuses_every_cover_call(zemb, mini):
    for call in (mini.OpenProtectiveCover, mini.CloseProtectiveCover, mini.ResetProtectiveCover,
                 mini.OpenProtectiveCoverAsync, mini.CloseProtectiveCoverAsync):
        assert call() is False
        code, message = last_error(zemb)
        assert code == ERROR_NOT_SUPPORTED and message.endswith('"Zemb X1 Mini" has no protective cover')
    ok, value = mini.GetProtectiveCoverStatus()
    assert ok is False and value == zemb.ProtectiveCoverStatus.ProtectiveCoverStatus_Unknown


@pytest.mark.parametrize("state, first", [("closed", "Closed"), ("open", "Open"), (True, "Closed")])
def test_the_catalogue_gives_the_cover_its_first_state(tmp_path, state, first):
    catalogue = json.loads((ROOT / "examples" / "devices.json").read_text())
    catalogue["devices"][0]["protective_cover"] = state
    (tmp_path / "devices.json").write_text(json.dumps(catalogue))
    seen = run_python(f"""
        import json, PyZemb as z
        z.SystemInit()
        camera = z.X1.Create(z.SystemFindDevice({catalogue["devices"][0]["serial_number"]!r}))
        camera.Open()
        print(json.dumps([camera.GetProtectiveCoverStatus()[1].name, camera.Capture()]))
    """, ZEMB_DEVICES=str(tmp_path / "devices.json"))
    assert seen == [f"ProtectiveCoverStatus_{first}", first == "Open"]

"""X1 settings files and the capture options a device keeps across processes."""
import json
import os
import subprocess
import sys
import textwrap

import pytest

from camera_fixtures import (ERROR_BAD_FORMAT, ERROR_FILE, ERROR_INVALID_ARGUMENT, ERROR_NOT_FOUND, X1_MINI, X2_PRO,
                             devices, last_error, mini, open_camera)  # noqa: F401 (fixtures)
from conftest import MODULE_DIR


@pytest.fixture
def state_dir(tmp_path, monkeypatch):
    directory = tmp_path / "state" / "zemb"
    monkeypatch.setenv("ZEMB_STATE_DIR", str(directory))
    return directory


def configured(zemb, camera):
    """Changes every part of the camera's configuration; returns the options it saved on the device."""
    opts = zemb.X1_CaptureOptions()
    opts.exposure_time_3d, opts.gain_3d, opts.scan_times = 42, 2.5, 3
    opts.hdr_exposure_times = 2
    opts.SetHDRExposureTimeContent(1, 77)
    opts.roi.x, opts.roi.y, opts.roi.width, opts.roi.height = 16, 8, 640, 480
    opts.capture_mode = zemb.CaptureMode.CaptureMode_Ultra
    transform = zemb.X1_CustomTransformOptions()
    transform.coordinate_select = zemb.X1CustomTransformCoordinate.CoordinateSelect_Camera
    transform.SetTransform([1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1])
    assert camera.SaveCaptureOptionParameters(opts) is True
    assert camera.LoadCaptureOptionParameters()[0] is True  # the camera's current options from now on
    assert camera.SetCustomTransformation(transform) is True
    assert camera.SetBalanceRatio(zemb.BalanceSelector.BalanceSelector_Red, 1.75) is True
    return opts


def test_settings_file_round_trip(zemb, mini, state_dir, tmp_path):
    configured(zemb, mini)
    path = tmp_path / "x1.json"
    assert mini.SaveSettingToFile(str(path)) is True
    saved = json.loads(path.read_text())
    assert (saved["format"], saved["version"], saved["kind"], saved["model"]) == (
        "zemb camera settings", 1, "X1", "Zemb X1 Mini")
    assert saved["capture_options"]["exposure_time_3d"] == 42
    assert saved["capture_options"]["hdr_exposure_time_content"] == [11, 77, 50]
    assert saved["capture_options"]["roi"] == [16, 8, 640, 480]
    assert saved["custom_transform"] == {"coordinate_select": 1, "matrix": [1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1]}
    assert saved["balance_ratios"] == [1.75, 1.0, 1.0]

    zemb.X1.Destroy(mini)
    fresh = open_camera(zemb, X1_MINI)
    assert fresh.LoadSettingFromFile(str(path)) is True
    again = tmp_path / "again.json"
    assert fresh.SaveSettingToFile(str(again)) is True
    assert json.loads(again.read_text()) == saved
    assert fresh.GetBalanceRatio(zemb.BalanceSelector.BalanceSelector_Red) == (True, 1.75)


def edited(saved, change):
    data = json.loads(json.dumps(saved))
    change(data)
    return json.dumps(data)


REFUSED = [
    ("not json", lambda s: "{", ERROR_BAD_FORMAT, "is not valid JSON"),
    ("unknown field", lambda s: edited(s, lambda d: d.update(extra=1)), ERROR_BAD_FORMAT, "extra: unknown field"),
    ("missing field", lambda s: edited(s, lambda d: d.pop("bandwidth")), ERROR_BAD_FORMAT, "bandwidth: missing"),
    ("version", lambda s: edited(s, lambda d: d.update(version=2)), ERROR_BAD_FORMAT, "version 2 is not 1"),
    ("option type", lambda s: edited(s, lambda d: d["capture_options"].update(gain_3d="2")), ERROR_BAD_FORMAT,
     "capture_options.gain_3d: expected a number"),
    ("option range", lambda s: edited(s, lambda d: d["capture_options"].update(exposure_time_3d=500)),
     ERROR_BAD_FORMAT, "capture_options.exposure_time_3d is 500, outside 3 to 100"),
    ("hdr entry", lambda s: edited(s, lambda d: d["capture_options"].update(hdr_scan_times_content=[1, 9, 1])),
     ERROR_BAD_FORMAT, "capture_options.hdr_scan_times_content[1] is 9, outside 1 to 4"),
    ("unknown option", lambda s: edited(s, lambda d: d["capture_options"].update(exposure=1)), ERROR_BAD_FORMAT,
     "capture_options.exposure: unknown field"),
    ("mode the device lacks", lambda s: edited(s, lambda d: d["capture_options"].update(capture_mode=16)),
     ERROR_BAD_FORMAT, "capture_options.capture_mode is 16, not one of 1, 2, 4, 8"),
    ("region", lambda s: edited(s, lambda d: d["capture_options"].update(roi=[0, 0, 4096, 64])), ERROR_BAD_FORMAT,
     "capture_options.roi: x + width = 4096 goes beyond the sensor width 1280"),
    ("matrix", lambda s: edited(s, lambda d: d["custom_transform"].update(matrix=[0] * 16)), ERROR_BAD_FORMAT,
     "custom_transform: the matrix's last row is not 0 0 0 1"),
    ("balance", lambda s: edited(s, lambda d: d.update(balance_ratios=[1, 1, 9])), ERROR_BAD_FORMAT,
     "balance_ratios[2]"),
    ("bandwidth of a USB device", lambda s: edited(s, lambda d: d.update(bandwidth=0.5)), ERROR_BAD_FORMAT,
     'bandwidth: device "ZX1M2103A017" is on USB'),
    ("truncation order", lambda s: edited(s, lambda d: d["capture_options"].update(truncate_z_min=50, truncate_z_max=20)),
     ERROR_BAD_FORMAT, "capture_options.truncate_z_min is 50, above truncate_z_max 20"),
    ("another model", lambda s: edited(s, lambda d: d.update(model="Zemb X2 Pro")), ERROR_INVALID_ARGUMENT,
     'holds settings of a "Zemb X2 Pro", not of this "Zemb X1 Mini"'),
    ("another kind", lambda s: edited(s, lambda d: d.update(kind="X2")), ERROR_INVALID_ARGUMENT,
     'holds settings of an "X2" camera, not X1'),
]


@pytest.mark.parametrize("name, make, code, says", REFUSED, ids=[r[0] for r in REFUSED])
def test_a_bad_settings_file_changes_nothing_and_says_why(zemb, mini, state_dir, tmp_path, name, make, code, says):
    configured(zemb, mini)
    before = tmp_path / "before.json"
    assert mini.SaveSettingToFile(str(before)) is True
    saved = json.loads(before.read_text())
    bad = tmp_path / "bad.json"
    bad.write_text(make(saved))
    assert mini.LoadSettingFromFile(str(bad)) is False
    got_code, message = last_error(zemb)
    assert got_code == code and message.startswith("X1::LoadSettingFromFile: ") and says in message
    after = tmp_path / "after.json"
    assert mini.SaveSettingToFile(str(after)) is True
    assert json.loads(after.read_text()) == saved


def test_settings_files_that_cannot_be_read_or_written(zemb, mini, tmp_path):
    assert mini.LoadSettingFromFile(str(tmp_path / "missing.json")) is False
    assert last_error(zemb)[0] == ERROR_FILE
    assert mini.LoadSettingFromFile(None) is False and last_error(zemb)[0] == ERROR_INVALID_ARGUMENT
    assert mini.SaveSettingToFile(None) is False and last_error(zemb)[0] == ERROR_INVALID_ARGUMENT
    assert mini.SaveSettingToFile(str(tmp_path / "no" / "dir.json")) is False and last_error(zemb)[0] == ERROR_FILE


def test_interrupted_settings_save_keeps_the_old_file(zemb, mini, tmp_path, interrupted_save):
    saved, content = interrupted_save(mini.SaveSettingToFile, tmp_path / "s.json", 100)
    assert saved is False and content == b"earlier content"


def test_a_device_without_saved_options_says_so(zemb, mini, state_dir):
    ok, opts = mini.LoadCaptureOptionParameters()
    assert ok is False and opts.exposure_time_3d == 11
    assert last_error(zemb) == (ERROR_NOT_FOUND,
                                f'X1::LoadCaptureOptionParameters: device "{X1_MINI}" has no saved capture options')


def test_saving_options_out_of_range_is_refused(zemb, mini, state_dir):
    opts = zemb.X1_CaptureOptions()
    opts.projector_brightness = 0
    assert mini.SaveCaptureOptionParameters(opts) is False
    assert last_error(zemb) == (ERROR_INVALID_ARGUMENT, "X1::SaveCaptureOptionParameters: capture option "
                                                        "projector_brightness is 0, outside 1 to 240")
    assert not state_dir.exists() or not any(state_dir.iterdir())


def test_saved_options_last_across_processes(zemb, mini, state_dir):
    configured(zemb, mini)
    files = list(state_dir.iterdir())
    assert [f.name for f in files] == [f"{X1_MINI}.X1-capture-options.json"]
    code = textwrap.dedent(f"""
        import PyZemb as z
        z.SystemInit()
        cam = z.X1.Create(z.SystemFindDevice({X1_MINI!r}))
        cam.Open()
        ok, o = cam.LoadCaptureOptionParameters()
        print(ok, o.exposure_time_3d, o.GetHDRExposureTimeContent(1), o.roi.width, o.capture_mode.name)
    """)
    env = dict(os.environ, PYTHONPATH=str(MODULE_DIR))
    result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["True", "42", "77", "640", "CaptureMode_Ultra"]
    # Another device keeps its own.
    other = open_camera(zemb, X2_PRO)
    assert other.LoadCaptureOptionParameters()[0] is False


def test_default_state_directory_is_the_users(zemb, mini, tmp_path, monkeypatch):
    monkeypatch.delenv("ZEMB_STATE_DIR", raising=False)
    monkeypatch.setenv("XDG_STATE_HOME", str(tmp_path / "xdg"))
    assert mini.SaveCaptureOptionParameters(zemb.X1_CaptureOptions()) is True
    assert (tmp_path / "xdg" / "zemb" / f"{X1_MINI}.X1-capture-options.json").is_file()
    monkeypatch.delenv("XDG_STATE_HOME")
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    assert mini.SaveCaptureOptionParameters(zemb.X1_CaptureOptions()) is True
    assert (tmp_path / "home" / ".local" / "state" / "zemb" / f"{X1_MINI}.X1-capture-options.json").is_file()


def test_a_corrupt_saved_options_file_is_refused(zemb, mini, state_dir):
    configured(zemb, mini)
    path = state_dir / f"{X1_MINI}.X1-capture-options.json"
    data = json.loads(path.read_text())
    data["capture_options"]["scan_times"] = 0
    path.write_text(json.dumps(data))
    ok, opts = mini.LoadCaptureOptionParameters()
    assert ok is False and opts.scan_times == 1
    code, message = last_error(zemb)
    assert code == ERROR_BAD_FORMAT and message.endswith("capture_options.scan_times is 0, outside 1 to 16")



@pytest.mark.parametrize("bandwidth", [1e-320, 1e-9, 0.05, 1.5, -1], ids=str)
def test_a_settings_file_takes_the_bandwidth_that_set_bandwidth_takes(zemb, devices, state_dir, tmp_path, bandwidth):
    pro = open_camera(zemb, X2_PRO)
    path = tmp_path / "pro.json"
    assert pro.SaveSettingToFile(str(path)) is True
    assert pro.SetBandwidth(bandwidth) is False
    setter = zemb.GetLastErrorMessage().split(": ", 1)[1]
    path.write_text(edited(json.loads(path.read_text()), lambda d: d.update(bandwidth=bandwidth)))
    assert pro.LoadSettingFromFile(str(path)) is False
    assert last_error(zemb) == (ERROR_BAD_FORMAT, f"X1::LoadSettingFromFile: settings file '{path}': bandwidth: {setter}")


def test_a_settings_file_holds_the_options_of_the_last_capture_and_gives_loaded_ones_back(zemb, mini, state_dir,
                                                                                           tmp_path):
    opts = zemb.X1_CaptureOptions()
    opts.exposure_time_3d, opts.scan_times = 42, 2
    assert mini.Capture(opts) is True
    opts.exposure_time_3d = 500  # refused: the current options stay those of the capture that worked
    assert mini.Capture(opts) is False
    path = tmp_path / "x1.json"
    assert mini.SaveSettingToFile(str(path)) is True
    saved = json.loads(path.read_text())
    assert (saved["capture_options"]["exposure_time_3d"], saved["capture_options"]["scan_times"]) == (42, 2)

    path.write_text(edited(saved, lambda d: d["capture_options"].update(exposure_time_3d=33)))
    assert mini.LoadSettingFromFile(str(path)) is True
    ok, loaded = mini.LoadCaptureOptionParameters()  # the loaded options, back from the device
    assert ok is True and (loaded.exposure_time_3d, loaded.scan_times) == (33, 2)
    again = tmp_path / "again.json"
    assert mini.Capture() is True and mini.SaveSettingToFile(str(again)) is True
    assert json.loads(again.read_text())["capture_options"]["exposure_time_3d"] == 33
